#pragma once

// A scratch folder that receives every log entry of the process while a test runs.

#include "base/logs.h"
#include "platform/fakes.h"

#include <fstream>
#include <sstream>
#include <string>

namespace orvane::testing {

class ScratchLogs {
public:
    ScratchLogs()
        : m_writer(std::make_shared<base::LogWriter>(m_folder.path(), m_clock))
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

    FakeClock& clock() { return m_clock; }
    base::LogWriter& writer() { return *m_writer; }

private:
    ScratchFolder m_folder;
    FakeClock m_clock;
    std::shared_ptr<base::LogWriter> m_writer;
    std::shared_ptr<base::LogWriter> m_previous;
};

}
