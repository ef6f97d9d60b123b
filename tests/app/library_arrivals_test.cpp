// Files that reach the save folder while the real program runs: hundreds
// copied in by another program, and a burst of the program's own captures.
// The library lists them all, and the index reads each once, on the few
// threads of its pool.

#include "app/process_support.h"
#include "app/views_support.h"
#include "capture/x_server.h"
#include "needs.h"
#include "pixels/still_encoders.h"

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <random>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace orvane::app {
namespace {

    using namespace std::chrono_literals;
    namespace fs = std::filesystem;

    // The program on a private X server, its start-up over.
    struct Desk : SavesDesk {
        using SavesDesk::SavesDesk;

        ::testing::AssertionResult ready()
        {
            if (auto started = SavesDesk::start({ "Xvfb" }); !started)
                return started;
            if (!warmed_up(home, *program, 60s))
                return ::testing::AssertionFailure() << "the start-up warming never finished\n" << program->error_output();
            if (!wait_until([&] { return program->error_output().find("[index] FTS5 index ready") != std::string::npos; }, 20s))
                return ::testing::AssertionFailure() << "the index never opened\n" << program->error_output();
            return ::testing::AssertionSuccess();
        }

        std::vector<fs::path> tasks() const
        {
            std::vector<fs::path> found;
            std::error_code ec;
            for (fs::directory_iterator it("/proc/" + std::to_string(program->pid()) + "/task", ec), end; !ec && it != end;
                 it.increment(ec))
                found.push_back(it->path());
            return found;
        }

        std::size_t threads() const { return tasks().size(); }

        // Each thread name and how many threads carry it, for a failure's message.
        std::string thread_names() const
        {
            std::map<std::string, int> names;
            for (const auto& task : tasks()) {
                auto name = file_text(task / "comm");
                ++names[name.substr(0, name.find('\n'))];
            }
            std::string text;
            for (const auto& [name, count] : names)
                text += fmt::format("{}={} ", name, count);
            return text;
        }

        // How often the index read each file: its "[index] <name> -> <n> chars"
        // lines, or "[ocr] <path>: <error>" for a read that failed.
        std::map<std::string, int> reads() const
        {
            static const std::regex read_line(R"(^\[index\] (.+) -> \d+ chars$|^\[ocr\] .*/([^/]+): )");
            std::map<std::string, int> counts;
            std::istringstream lines(program->error_output());
            std::smatch match;
            for (std::string line; std::getline(lines, line);)
                if (std::regex_search(line, match, read_line))
                    ++counts[match[1].matched ? match[1].str() : match[2].str()];
            return counts;
        }

        // The names the library lists.
        std::vector<std::string> listed() const
        {
            auto answer = transport->call("list_captures", R"({"limit":2000})");
            auto entries = nlohmann::json::parse(answer.substr(std::min<std::size_t>(4, answer.size())), nullptr, false);
            std::vector<std::string> names;
            if (entries.is_array())
                for (const auto& entry : entries)
                    names.push_back(fs::path(entry.value("path", std::string())).filename().string());
            return names;
        }

        std::vector<std::string> saved() const
        {
            std::vector<std::string> names;
            for (const auto& entry : fs::directory_iterator(saves))
                if (entry.is_regular_file() && !entry.path().filename().string().starts_with('.'))
                    names.push_back(entry.path().filename().string());
            std::ranges::sort(names);
            return names;
        }

        // Each of `names` read at least once, then nothing new read for 2 s
        // (the watcher's catch-up has had its say).
        bool all_read(const std::vector<std::string>& names, std::chrono::milliseconds bound) const
        {
            auto every = [&] {
                auto counts = reads();
                return std::ranges::all_of(names, [&](const std::string& name) { return counts.contains(name); });
            };
            if (!wait_until(every, bound))
                return false;
            for (auto seen = reads();;) {
                std::this_thread::sleep_for(2s);
                auto now = reads();
                if (now == seen)
                    return true;
                seen = std::move(now);
            }
        }
    };

    // Noise, which no encoder squeezes away and no recognition finds text in.
    std::string noise_png(std::mt19937& random, std::uint32_t side)
    {
        pixels::RgbaImage image { side, side, std::vector<std::uint8_t>(std::size_t(side) * side * 4) };
        for (auto& byte : image.pixels)
            byte = std::uint8_t(random());
        auto png = pixels::encode_png(image);
        return png ? std::string(png->begin(), png->end()) : std::string();
    }

    std::string read_counts(const std::map<std::string, int>& counts)
    {
        std::string text;
        for (const auto& [name, times] : counts)
            text += name + " " + std::to_string(times) + "\n";
        return text;
    }

    // A file manager's copy of 300 files into the save folder: the watcher
    // holds no thread per file, the index reads them through its few
    // workers, and the library lists every one.
    TEST(LibraryArrivals, HundredsOfFilesCopiedInAreReadOnAFewThreadsAndAllListed)
    {
        Desk desk { 640, 480, false };
        ASSERT_TRUE(desk.ready());
        const fs::path outside = desk.home.path() / "elsewhere";
        fs::create_directories(outside);
        std::mt19937 random(7);
        std::vector<std::string> names;
        for (int i = 0; i < 300; ++i) {
            names.push_back(fmt::format("noise{:03}.png", i));
            std::ofstream(outside / names.back(), std::ios::binary) << noise_png(random, 48);
        }
        const std::size_t idle = desk.threads();
        const std::string idle_names = desk.thread_names();
        std::size_t peak = idle;
        std::string peak_names = idle_names;
        auto sample = [&] {
            if (auto now = desk.threads(); now > peak) {
                peak = now;
                peak_names = desk.thread_names();
            }
        };
        for (const auto& name : names) {
            fs::copy_file(outside / name, desk.saves / name);
            sample();
        }
        ASSERT_TRUE(wait_until(
            [&] {
                sample();
                auto counts = desk.reads();
                return std::ranges::all_of(names, [&](const std::string& name) { return counts.contains(name); });
            },
            120s))
            << read_counts(desk.reads()) << desk.program->error_output();
        // The index's workers (at most four), the watcher's one wait, and the
        // web engine's collector helpers, which come and go (up to eight).
        EXPECT_LE(peak, idle + 16) << "idle: " << idle_names << "\nat the peak: " << peak_names;
        auto listed = desk.listed();
        std::ranges::sort(listed);
        EXPECT_EQ(listed, names);
    }

    // A capture is handed to the index by its save, and the folder watcher
    // sees it arrive: a burst of them is still read once each.
    TEST(LibraryArrivals, EachCaptureOfABurstIsReadOnce)
    {
        // Screens large enough that the burst is still being read when the
        // watcher has seen the last of it.
        Desk desk { 1024, 768, false };
        ASSERT_TRUE(desk.ready());
        constexpr std::size_t shots = 10;
        for (std::size_t shot = 0; shot < shots; ++shot)
            ASSERT_EQ(desk.transport->call("capture_full_screen_from_app"), "200 null");
        ASSERT_TRUE(wait_until([&] { return desk.saved().size() == shots; }, 30s))
            << fmt::format("saved: {}\n", fmt::join(desk.saved(), " ")) << desk.program->error_output();
        const auto names = desk.saved();
        ASSERT_TRUE(desk.all_read(names, 90s)) << read_counts(desk.reads()) << desk.program->error_output();
        const auto counts = desk.reads();
        for (const auto& name : names)
            EXPECT_EQ(counts.at(name), 1) << name;
    }

}
}
