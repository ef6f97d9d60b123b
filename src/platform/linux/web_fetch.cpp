#include "platform/web_fetch.h"

#include "platform/linux/curl_transfer.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <unistd.h>

namespace orvane::platform {

namespace {

    // The settings every request shares: HTTPS only, certificates checked,
    // no redirect to another scheme, bounded waits.
    linux_curl::Transfer updater_transfer(const std::string& url, const FetchOptions& options)
    {
        return {
            .url = url,
            .headers = options.headers,
            .https_only = true,
            .connect_timeout_ms = options.connect_timeout_ms,
            .stall_timeout_ms = options.stall_timeout_ms,
            .user_agent = "Orvane-updater",
            .ca_bundle = options.ca_bundle,
        };
    }

    struct FileSink {
        int fd = -1;
        std::uint64_t written = 0;
        std::uint64_t max_bytes;
        bool too_big = false;
        bool write_failed = false;
        bool announced = false;
        const DownloadProgress* progress = nullptr;

        void announce(std::int64_t length)
        {
            if (announced)
                return;
            announced = true;
            if (progress->started)
                progress->started(length > 0 ? std::uint64_t(length) : 0);
        }

        bool take(std::string_view piece, const linux_curl::Answer& answer)
        {
            if (answer.status != 200)
                return true; // an error page is not the package; the status decides below
            announce(answer.announced_bytes);
            if (written + piece.size() > max_bytes) {
                too_big = true;
                return false;
            }
            for (std::size_t done = 0; done < piece.size();) {
                ssize_t put = ::write(fd, piece.data() + done, piece.size() - done);
                if (put < 0) {
                    write_failed = true;
                    return false;
                }
                done += std::size_t(put);
            }
            written += piece.size();
            if (progress->chunk)
                progress->chunk(piece.size());
            return true;
        }
    };

    class LinuxWebFetch final : public WebFetch {
    public:
        std::expected<FetchReply, std::string> get(const std::string& url, const FetchOptions& options) override
        {
            FetchReply reply;
            bool too_big = false;
            auto transfer = updater_transfer(url, options);
            transfer.receive = [&](std::string_view piece, const linux_curl::Answer&) {
                if (reply.body.size() + piece.size() > options.max_bytes) {
                    too_big = true;
                    return false;
                }
                reply.body += piece;
                return true;
            };
            auto status = linux_curl::perform(transfer);
            if (too_big)
                return std::unexpected(fmt::format("the answer is larger than {} bytes", options.max_bytes));
            if (!status)
                return std::unexpected(status.error().text);
            reply.status = *status;
            return reply;
        }

        std::expected<void, std::string> download(const std::string& url, const std::filesystem::path& destination,
            const FetchOptions& options, const DownloadProgress& progress) override
        {
            int fd = ::open(destination.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
            if (fd < 0)
                return std::unexpected(fmt::format("cannot write {}", destination.string()));
            auto result = download_into(fd, url, options, progress);
            if (::close(fd) != 0 && result)
                return std::unexpected(fmt::format("cannot write {}", destination.string()));
            return result;
        }

    private:
        std::expected<void, std::string> download_into(
            int fd, const std::string& url, const FetchOptions& options, const DownloadProgress& progress)
        {
            FileSink sink { .fd = fd, .max_bytes = options.max_bytes, .progress = &progress };
            auto transfer = updater_transfer(url, options);
            transfer.receive = [&](std::string_view piece, const linux_curl::Answer& answer) {
                return sink.take(piece, answer);
            };
            auto status = linux_curl::perform(transfer);
            if (sink.too_big)
                return std::unexpected(fmt::format("the download is larger than {} bytes", options.max_bytes));
            if (sink.write_failed)
                return std::unexpected(std::string("the download could not be written to disk"));
            if (!status && status.error().cut_short)
                return std::unexpected(std::string("the download ended before the whole file arrived"));
            if (!status)
                return std::unexpected(status.error().text);
            if (*status != 200)
                return std::unexpected(fmt::format("the server answered HTTP {}", *status));
            sink.announce(0); // an empty body still starts
            if (::fsync(fd) != 0)
                return std::unexpected(std::string("the download could not be written to disk"));
            return {};
        }
    };

}

std::unique_ptr<WebFetch> make_linux_web_fetch() { return std::make_unique<LinuxWebFetch>(); }

}
