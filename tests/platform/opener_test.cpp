#include "platform/opener.h"

#include "platform/fakes.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <sys/stat.h>
#include <thread>

namespace orvane::platform {
namespace {

    using namespace std::chrono_literals;

    // A desktop whose default handler for web links, mail links and folders
    // is a script that writes each argument it gets on a line of its own.
    class RecordingDesktop {
    public:
        RecordingDesktop()
        {
            auto root = m_folder.path();
            std::filesystem::create_directories(root / "data/applications");
            std::filesystem::create_directories(root / "config");
            m_record = root / "record.txt";
            auto script = root / "record.sh";
            std::ofstream(script) << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done >> '"
                                  << m_record.string() << "'\n";
            ::chmod(script.c_str(), 0755);
            std::ofstream(root / "data/applications/recorder.desktop")
                << "[Desktop Entry]\nType=Application\nName=Recorder\nExec=" << script.string()
                << " %u\nMimeType=x-scheme-handler/https;x-scheme-handler/mailto;inode/directory;\n";
            std::ofstream(root / "config/mimeapps.list")
                << "[Default Applications]\nx-scheme-handler/https=recorder.desktop\n"
                   "x-scheme-handler/mailto=recorder.desktop\ninode/directory=recorder.desktop\n";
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

        const std::filesystem::path& root() const { return m_folder.path(); }

    private:
        testing::ScratchFolder m_folder;
        std::filesystem::path m_record;
    };

    TEST(Opener, UrlReachesTheHandlerAsOneArgumentWithoutAShell)
    {
        RecordingDesktop desktop;
        auto opener = make_linux_opener();
        auto marker = desktop.root() / "pwned";
        // Were a shell to see it, the text after ";" would create the marker.
        std::string url = "https://example.test/a;touch${IFS}" + marker.string() + "?q=$(id)&x='y'";
        ASSERT_TRUE(opener->open_url(url));
        ASSERT_TRUE(opener->open_url("mailto:someone@example.test"));
        auto lines = desktop.wait_for(2);
        // Each handler is a process of its own, so the two may finish in either order.
        std::sort(lines.begin(), lines.end());
        std::vector<std::string> expected{url, "mailto:someone@example.test"};
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(lines, expected);
        EXPECT_FALSE(std::filesystem::exists(marker));
    }

    TEST(Opener, RefusesWhatItCannotOpen)
    {
        RecordingDesktop desktop;
        auto opener = make_linux_opener();
        EXPECT_FALSE(opener->open_url("not a url"));
        EXPECT_FALSE(opener->open_url("tel:123")); // no handler set for it
        EXPECT_FALSE(opener->reveal_in_folder(desktop.root() / "missing.png"));
        EXPECT_FALSE(opener->open_path(desktop.root() / "missing.png"));
    }

    TEST(Opener, RevealWithoutAFileManagerOpensTheFolder)
    {
        RecordingDesktop desktop;
        auto file = desktop.root() / "shot 1.png";
        std::ofstream(file) << "x";
        auto opener = make_linux_opener();
        ASSERT_TRUE(opener->reveal_in_folder(file));
        auto lines = desktop.wait_for(1);
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(lines[0], desktop.root().string()); // GIO hands local folders over as paths
    }

}
}
