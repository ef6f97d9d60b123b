#pragma once

#include "platform/fakes.h"

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <vector>

namespace orvane::testing {

using namespace std::chrono_literals;

// A desktop whose default handler for web links, mail links, folders and PNG images
// is a script that writes each argument it gets on a line of its own.
class RecordingDesktop {
public:
    RecordingDesktop()
    {
        auto root = m_folder.path();
        std::filesystem::create_directories(root / "data/applications");
        std::filesystem::create_directories(root / "config");
        // The content types come from the system's MIME database; the
        // applications only from this desktop.
        std::filesystem::create_directory_symlink("/usr/share/mime", root / "data/mime");
        m_record = root / "record.txt";
        auto script = root / "record.sh";
        std::ofstream(script) << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done >> '"
                              << m_record.string() << "'\n";
        ::chmod(script.c_str(), 0755);
        std::ofstream(root / "data/applications/recorder.desktop")
            << "[Desktop Entry]\nType=Application\nName=Recorder\nExec=" << script.string()
            << " %u\nMimeType=x-scheme-handler/https;x-scheme-handler/mailto;inode/directory;image/png;\n";
        std::ofstream(root / "config/mimeapps.list")
            << "[Default Applications]\nx-scheme-handler/https=recorder.desktop\n"
               "x-scheme-handler/mailto=recorder.desktop\ninode/directory=recorder.desktop\n"
               "image/png=recorder.desktop\n";
        ::setenv("XDG_DATA_HOME", (root / "data").c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", (root / "config").c_str(), 1);
        ::setenv("XDG_DATA_DIRS", (root / "none").c_str(), 1);
    }

    // The lines recorded so far, once at least `count` arrived (or the wait ended).
    std::vector<std::string> wait_for(std::size_t count)
    {
        std::vector<std::string> lines;
        auto deadline = std::chrono::steady_clock::now() + 5s;
        while (std::chrono::steady_clock::now() < deadline) {
            lines.clear();
            std::ifstream file(m_record);
            for (std::string line; std::getline(file, line);)
                lines.push_back(line);
            if (lines.size() >= count)
                break;
            std::this_thread::sleep_for(20ms);
        }
        return lines;
    }

    // Forgets what was recorded, for a desktop that serves several cases.
    void clear_record() { std::filesystem::remove(m_record); }

    const std::filesystem::path& root() const { return m_folder.path(); }

private:
    ScratchFolder m_folder;
    std::filesystem::path m_record;
};


}
