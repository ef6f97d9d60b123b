#include "base/logs.h"
#include "base/atomic_file.h"

#include "base/text_helpers.h"
#include "platform/folders.h"
#include "platform/platform.h"

#include <atomic>
#include <mutex>
#include <optional>
#include <cerrno>
#include <ctime>
#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace orvane::base {

namespace {

    using namespace std::chrono_literals;

    struct RotationPolicy {
        off_t limit_bytes;
        int open_attempts;
        std::chrono::milliseconds retry_wait;
    };

    constexpr RotationPolicy geom_policy { 5'000'000, 80, 4ms };
    constexpr RotationPolicy temp_log_policy { 1'000'000, 25, 2ms };

    constexpr std::size_t page_message_max_bytes = 4000;
    constexpr std::size_t page_field_max_bytes = 200;
    constexpr std::size_t diag_message_max_bytes = 2000;

    // Moves a file larger than the limit to its rotated copy. A file of exactly the
    // limit stays. Failures leave the file where it is; it simply grows on.
    void rotate_if_needed(const std::filesystem::path& path, off_t limit_bytes)
    {
        struct stat info { };
        if (::lstat(path.c_str(), &info) != 0 || info.st_size <= limit_bytes)
            return;
        auto rotated = path;
        rotated.replace_extension(".old.log");
        ::unlink(rotated.c_str());
        ::rename(path.c_str(), rotated.c_str());
    }

    void append_entry(const std::filesystem::path& path, std::string_view entry, const RotationPolicy& policy,
        platform::Clock& clock)
    {
        rotate_if_needed(path, policy.limit_bytes);
        for (int attempt = 0; attempt < policy.open_attempts; ++attempt) {
            int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
            if (fd >= 0) {
                (void)write_all(fd, entry);
                ::close(fd);
                return;
            }
            clock.sleep_for(policy.retry_wait);
        }
    }

    std::string local_time_text(std::chrono::system_clock::time_point when)
    {
        auto seconds = std::chrono::floor<std::chrono::seconds>(when);
        auto millis = std::chrono::duration_cast<std::chrono::milliseconds>(when - seconds).count();
        std::time_t time = std::chrono::system_clock::to_time_t(seconds);
        std::tm local {};
        ::localtime_r(&time, &local);
        char text[32];
        std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
        return fmt::format("{}.{:03}", text, millis);
    }

    std::string flatten_line_breaks(std::string_view text)
    {
        std::string out;
        out.reserve(text.size());
        for (char c : text) {
            if (c == '\n')
                out += " | ";
            else if (c != '\r')
                out += c;
        }
        return out;
    }

    std::shared_ptr<LogWriter> make_default_writer()
    {
        auto folders = platform::make_linux_folders(
            platform::system_environment(), std::string(platform::application_identifier));
        auto folder = folders->temporary();
        return std::make_shared<LogWriter>(
            folder.value_or(std::filesystem::path()), platform::system_clock());
    }

    std::atomic<std::shared_ptr<LogWriter>>& writer_override()
    {
        static std::atomic<std::shared_ptr<LogWriter>> writer;
        return writer;
    }

}

// How many page errors went to standard error in the current window, and how
// many were left out of it.
struct LogWriter::PageErrorBudget {
    std::mutex mutex;
    std::optional<std::chrono::steady_clock::time_point> window_start;
    std::size_t shown = 0;
    std::size_t dropped = 0;
};

LogWriter::LogWriter(std::filesystem::path folder, platform::Clock& clock, StderrSink stderr_sink)
    : m_folder(std::move(folder))
    , m_clock(clock)
    , m_stderr_sink(std::move(stderr_sink))
    , m_page_errors(std::make_unique<PageErrorBudget>())
{
}

LogWriter::~LogWriter() = default;

void LogWriter::page_error_to_stderr(std::string_view line) const
{
    auto now = m_clock.monotonic_now();
    std::size_t dropped_before = 0;
    {
        std::lock_guard lock(m_page_errors->mutex);
        auto& budget = *m_page_errors;
        if (!budget.window_start || now - *budget.window_start >= summary_window) {
            dropped_before = std::exchange(budget.dropped, 0);
            budget.window_start = now;
            budget.shown = 0;
        }
        if (budget.shown >= summary_lines_per_window) {
            ++budget.dropped;
            return;
        }
        ++budget.shown;
    }
    if (dropped_before > 0)
        stderr_line(fmt::format("[frontend-error] {} more page errors not shown here; see {}", dropped_before,
            (m_folder / frontend_log_file).string()));
    stderr_line(truncate_bytes(line, summary_line_bytes));
}

void LogWriter::stderr_line(std::string_view line) const
{
    std::string text(line);
    if (text.empty() || text.back() != '\n')
        text += '\n';
    if (m_stderr_sink)
        m_stderr_sink(text);
    else
        (void)write_all(STDERR_FILENO, text);
}

void LogWriter::geom_log(std::string_view message) const
{
    if (m_folder.empty())
        return;
    append_entry(m_folder / geom_log_file, fmt::format("{} pid={} {}\n", now_ms(m_clock), ::getpid(), message), geom_policy,
        m_clock);
}

void LogWriter::append_temp_log(std::string_view file_name, std::string_view message) const
{
    if (m_folder.empty())
        return;
    auto entry = fmt::format("{} pid={} {}\n", local_time_text(m_clock.wall_now()), ::getpid(), message);
    append_entry(m_folder / file_name, entry, temp_log_policy, m_clock);
}

std::shared_ptr<LogWriter> set_process_log_writer(std::shared_ptr<LogWriter> writer)
{
    return writer_override().exchange(std::move(writer));
}

std::shared_ptr<LogWriter> process_log_writer()
{
    if (auto writer = writer_override().load())
        return writer;
    static const auto& built_in = *new std::shared_ptr<LogWriter>(make_default_writer());
    return built_in;
}

void geom_log(std::string_view message)
{
    process_log_writer()->geom_log(message);
}

void append_temp_log(std::string_view file_name, std::string_view message)
{
    process_log_writer()->append_temp_log(file_name, message);
}

void stderr_line(std::string_view line)
{
    process_log_writer()->stderr_line(line);
}

void log_frontend_error(std::string_view window_label, std::string_view kind, std::string_view message)
{
    auto text = flatten_line_breaks(truncate_bytes(message, page_message_max_bytes));
    auto label = flatten_line_breaks(truncate_bytes(window_label, page_field_max_bytes));
    auto kind_text = flatten_line_breaks(truncate_bytes(kind, page_field_max_bytes));
    auto line = fmt::format("[{}] {}: {}", label, kind_text, text);
    auto writer = process_log_writer();
    writer->append_temp_log(frontend_log_file, fmt::format("v{} {}", ORVANE_VERSION, line));
    writer->page_error_to_stderr(fmt::format("[frontend-error] {}", line));
}

void log_diag(std::string_view message)
{
    geom_log(flatten_line_breaks(truncate_bytes(message, diag_message_max_bytes)));
}

}
