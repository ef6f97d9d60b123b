#pragma once

// A scratch folder that receives every log entry of the process while a test
// runs, and a list that receives its standard-error lines.

#include "base/logs.h"
#include "log_lines.h"
#include "platform/fakes.h"

#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

namespace orvane::testing {

class ScratchLogs {
public:
    // Whether standard-error lines are kept for the test or written out (for
    // a test that reads the process's own standard error).
    enum class Stderr { kept, written };

    explicit ScratchLogs(Stderr stderr_lines = Stderr::kept)
        : m_writer(std::make_shared<base::LogWriter>(m_folder.path(), m_clock,
              stderr_lines == Stderr::written ? base::LogWriter::StderrSink {} : [this](std::string_view line) {
                  std::lock_guard lock(m_mutex);
                  m_stderr.emplace_back(line);
              }))
        , m_previous(base::set_process_log_writer(m_writer))
    {
    }
    ~ScratchLogs() { base::set_process_log_writer(m_previous); }

    std::filesystem::path path(std::string_view file_name) const { return m_folder.path() / file_name; }

    std::string read(std::string_view file_name) const
    {
        std::ifstream file(path(file_name), std::ios::binary);
        std::stringstream content;
        content << file.rdbuf();
        return content.str();
    }

    // The standard-error lines so far, each with its line feed.
    std::vector<std::string> stderr_lines() const
    {
        std::lock_guard lock(m_mutex);
        return m_stderr;
    }

    // The same lines as one text.
    std::string stderr_text() const
    {
        std::string text;
        for (const auto& line : stderr_lines())
            text += line;
        return text;
    }

    // The messages of the diagnostic log so far, without their time stamps.
    std::vector<std::string> geom_lines() const
    {
        std::vector<std::string> lines;
        std::istringstream content(read(base::geom_log_file));
        for (std::string line; std::getline(content, line);)
            lines.push_back(log_message(line));
        return lines;
    }

    FakeClock& clock() { return m_clock; }
    base::LogWriter& writer() { return *m_writer; }

private:
    ScratchFolder m_folder;
    FakeClock m_clock;
    mutable std::mutex m_mutex;
    std::vector<std::string> m_stderr;
    std::shared_ptr<base::LogWriter> m_writer;
    std::shared_ptr<base::LogWriter> m_previous;
};

}
