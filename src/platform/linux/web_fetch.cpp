#include "platform/web_fetch.h"

#include <curl/curl.h>
#include <fcntl.h>
#include <fmt/format.h>
#include <mutex>
#include <unistd.h>

namespace orvane::platform {

namespace {

    void init_curl_once()
    {
        static std::once_flag once;
        std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
    }

    struct Easy {
        CURL* handle = curl_easy_init();
        curl_slist* headers = nullptr;
        char error[CURL_ERROR_SIZE] = {};
        ~Easy()
        {
            curl_slist_free_all(headers);
            curl_easy_cleanup(handle);
        }
    };

    // The settings every request shares: HTTPS only, certificates checked,
    // no redirect to another scheme, bounded waits.
    void configure(Easy& easy, const std::string& url, const FetchOptions& options)
    {
        CURL* h = easy.handle;
        curl_easy_setopt(h, CURLOPT_URL, url.c_str());
        curl_easy_setopt(h, CURLOPT_ERRORBUFFER, easy.error);
        curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "https");
        curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "https");
        curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
        curl_easy_setopt(h, CURLOPT_MAXREDIRS, 5L);
        curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, long(options.connect_timeout_ms));
        curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, 1024L);
        curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, long(std::max<std::uint32_t>(1, options.stall_timeout_ms / 1000)));
        curl_easy_setopt(h, CURLOPT_USERAGENT, "Orvane-updater");
        if (!options.ca_bundle.empty())
            curl_easy_setopt(h, CURLOPT_CAINFO, options.ca_bundle.c_str());
        for (const auto& [name, value] : options.headers)
            easy.headers = curl_slist_append(easy.headers, fmt::format("{}: {}", name, value).c_str());
        curl_easy_setopt(h, CURLOPT_HTTPHEADER, easy.headers);
    }

    std::string transfer_error(const Easy& easy, CURLcode code)
    {
        return easy.error[0] ? std::string(easy.error) : std::string(curl_easy_strerror(code));
    }

    struct MemorySink {
        std::string body;
        std::uint64_t max_bytes;
        bool too_big = false;
    };

    std::size_t write_to_memory(char* data, std::size_t size, std::size_t count, void* user)
    {
        auto* sink = static_cast<MemorySink*>(user);
        std::size_t n = size * count;
        if (sink->body.size() + n > sink->max_bytes) {
            sink->too_big = true;
            return 0;
        }
        sink->body.append(data, n);
        return n;
    }

    struct FileSink {
        int fd = -1;
        std::uint64_t written = 0;
        std::uint64_t max_bytes;
        bool too_big = false;
        bool write_failed = false;
        bool announced = false;
        CURL* handle = nullptr;
        const DownloadProgress* progress = nullptr;
    };

    void announce(FileSink& sink)
    {
        if (sink.announced)
            return;
        sink.announced = true;
        curl_off_t length = -1;
        curl_easy_getinfo(sink.handle, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
        if (sink.progress->started)
            sink.progress->started(length > 0 ? std::uint64_t(length) : 0);
    }

    std::size_t write_to_file(char* data, std::size_t size, std::size_t count, void* user)
    {
        auto* sink = static_cast<FileSink*>(user);
        std::size_t n = size * count;
        long status = 0;
        curl_easy_getinfo(sink->handle, CURLINFO_RESPONSE_CODE, &status);
        if (status != 200)
            return n; // an error page is not the package; the status decides below
        announce(*sink);
        if (sink->written + n > sink->max_bytes) {
            sink->too_big = true;
            return 0;
        }
        for (std::size_t done = 0; done < n;) {
            ssize_t put = ::write(sink->fd, data + done, n - done);
            if (put < 0) {
                sink->write_failed = true;
                return 0;
            }
            done += std::size_t(put);
        }
        sink->written += n;
        if (sink->progress->chunk)
            sink->progress->chunk(n);
        return n;
    }

    class LinuxWebFetch final : public WebFetch {
    public:
        LinuxWebFetch() { init_curl_once(); }

        std::expected<FetchReply, std::string> get(const std::string& url, const FetchOptions& options) override
        {
            Easy easy;
            if (!easy.handle)
                return std::unexpected(std::string("could not start a web request"));
            configure(easy, url, options);
            MemorySink sink { .body = {}, .max_bytes = options.max_bytes };
            curl_easy_setopt(easy.handle, CURLOPT_WRITEFUNCTION, &write_to_memory);
            curl_easy_setopt(easy.handle, CURLOPT_WRITEDATA, &sink);
            CURLcode code = curl_easy_perform(easy.handle);
            if (sink.too_big)
                return std::unexpected(fmt::format("the answer is larger than {} bytes", options.max_bytes));
            if (code != CURLE_OK)
                return std::unexpected(transfer_error(easy, code));
            FetchReply reply;
            curl_easy_getinfo(easy.handle, CURLINFO_RESPONSE_CODE, &reply.status);
            reply.body = std::move(sink.body);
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
            Easy easy;
            if (!easy.handle)
                return std::unexpected(std::string("could not start a web request"));
            configure(easy, url, options);
            FileSink sink { .fd = fd, .max_bytes = options.max_bytes, .handle = easy.handle, .progress = &progress };
            curl_easy_setopt(easy.handle, CURLOPT_WRITEFUNCTION, &write_to_file);
            curl_easy_setopt(easy.handle, CURLOPT_WRITEDATA, &sink);
            CURLcode code = curl_easy_perform(easy.handle);
            if (sink.too_big)
                return std::unexpected(fmt::format("the download is larger than {} bytes", options.max_bytes));
            if (sink.write_failed)
                return std::unexpected(std::string("the download could not be written to disk"));
            long status = 0;
            curl_easy_getinfo(easy.handle, CURLINFO_RESPONSE_CODE, &status);
            // A body cut short shows as CURLE_PARTIAL_FILE.
            if (code == CURLE_PARTIAL_FILE)
                return std::unexpected(std::string("the download ended before the whole file arrived"));
            if (code != CURLE_OK)
                return std::unexpected(transfer_error(easy, code));
            if (status != 200)
                return std::unexpected(fmt::format("the server answered HTTP {}", status));
            announce(sink); // an empty body still starts
            if (::fsync(fd) != 0)
                return std::unexpected(std::string("the download could not be written to disk"));
            return {};
        }
    };

}

std::unique_ptr<WebFetch> make_linux_web_fetch()
{
    return std::make_unique<LinuxWebFetch>();
}

}
