#pragma once

// The diagnostic, panic and page-error logs: plain text files in the per-user
// temporary folder, one entry per call, each ended by a line feed. Writing
// never reports a failure to the caller: an entry that cannot be written is
// dropped. Any thread may write at any time; each entry is one append-mode
// open, one write and one close, so concurrent entries never interleave and an
// entry is on disk when the call returns. Every instance of the program a user
// runs writes the same files, so each entry names its process after the time
// stamp: "<time> pid=<id> <message>".

#include "platform/clock.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace orvane::base {

inline constexpr std::string_view geom_log_file = "orvane-geom.log";
inline constexpr std::string_view panic_log_file = "orvane-panic.log";
inline constexpr std::string_view frontend_log_file = "orvane-frontend.log";

// Writes the logs of one folder. A file grown past its limit is moved to its
// ".old.log" copy before the next entry; a failed open is retried after a short
// wait, then the entry is dropped (about 0.3 s at most for the diagnostic log,
// 50 ms for the others). Files are created 0600 and never through a link.
class LogWriter {
public:
    // Where standard-error lines go; each ends with a line feed.
    using StderrSink = std::function<void(std::string_view line)>;

    // An empty folder drops every entry. `clock` must outlive the writer. An
    // empty sink writes to the process's standard error.
    LogWriter(std::filesystem::path folder, platform::Clock& clock, StderrSink stderr_sink = {});
    ~LogWriter();

    // Appends "<ms since the epoch> pid=<id> <message>" to orvane-geom.log.
    void geom_log(std::string_view message) const;
    // Appends "<local time with ms> pid=<id> <message>" to `file_name` in the folder.
    void append_temp_log(std::string_view file_name, std::string_view message) const;
    // One line to standard error, in one write so lines of two threads never
    // mix; a line feed is added when the line has none.
    void stderr_line(std::string_view line) const;
    // A line that a page can make the program write at any rate: at most
    // `summary_lines_per_window` of them reach standard error in each
    // `summary_window` of the clock, each cut to `summary_line_bytes`; the
    // first one after a window that dropped some is preceded by
    // "[frontend-error] <n> more page errors not shown here; see <file>",
    // naming the log that holds them whole.
    void page_error_to_stderr(std::string_view line) const;

    const std::filesystem::path& folder() const { return m_folder; }

    static constexpr std::size_t summary_lines_per_window = 20;
    static constexpr std::chrono::seconds summary_window { 60 };
    static constexpr std::size_t summary_line_bytes = 300;

private:
    struct PageErrorBudget;

    std::filesystem::path m_folder;
    platform::Clock& m_clock;
    StderrSink m_stderr_sink;
    std::unique_ptr<PageErrorBudget> m_page_errors;
};

// The writer behind the free functions below. Until one is set they write into
// the real per-user temporary folder. Logging is the one process-wide sink:
// hook procedures and the panic hook must log where no context can be handed
// in. Returns the writer set before (empty for the built-in one); setting an
// empty one goes back to the built-in writer.
std::shared_ptr<LogWriter> set_process_log_writer(std::shared_ptr<LogWriter> writer);
std::shared_ptr<LogWriter> process_log_writer();

void geom_log(std::string_view message);
void append_temp_log(std::string_view file_name, std::string_view message);
void stderr_line(std::string_view line);

// A page's error report: the message is cut to at most 4000 bytes on a
// character boundary, then each line feed becomes " | " and carriage returns are
// dropped; label and kind get the same line-break rule and are cut to 200 bytes,
// so a page cannot forge log lines. Appended to orvane-frontend.log as
// "v<version> [label] kind: message", and summarised on stderr as
// "[frontend-error] [label] kind: message" (`page_error_to_stderr`).
void log_frontend_error(std::string_view window_label, std::string_view kind, std::string_view message);

// A page's diagnostic line, cut to at most 2000 bytes, line breaks flattened as
// above (after the cut), written through `geom_log`.
void log_diag(std::string_view message);

}
