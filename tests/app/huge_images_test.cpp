// Tiny files that declare huge pictures, one of each format, in the save
// folder of the real program beside two plain captures: at each of two
// starts the program stays up while its library lists the folder, its
// thumbnails and editor are asked for every file and its index looks at
// them, its process tree stays small, and the plain captures are listed.
// Then valid pictures of 11500 × 11500, each within every per-file limit,
// several in one folder: their decodes share one memory budget.

#include "app/process_support.h"
#include "app/views_support.h"
#include "paths.h"
#include "pictures.h"
#include "platform/image_codec.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

namespace orvane::app {
namespace {

    using namespace std::chrono_literals;
    namespace fs = std::filesystem;

    constexpr std::uint64_t k_tree_bound_bytes = std::uint64_t(1) << 30;

    // The seeds of the decoders' fuzz runs that declare the largest size
    // their format holds, under the names a save folder would give them.
    const char* const k_huge_files[][2] = {
        { "png/bomb-max-side.png", "huge.png" },
        { "jpeg/bomb-max-side.jpg", "huge.jpg" },
        { "gif/bomb-max-side.gif", "huge.gif" },
        { "webp/heavy-max-side.webp", "huge.webp" },
        { "webp/bomb-max-side-anim.webp", "huge-animation.webp" },
        { "tiff/bomb-max-side.tif", "huge.tiff" },
        { "bmp/bomb-max-side.bmp", "huge.bmp" },
        { "jxl/bomb-max-side.jxl", "huge.jxl" },
        { "avif/bomb-max-side.avif", "huge.avif" },
        { "exr/bomb-max-side.exr", "huge.exr" },
        { "other/bomb-max-side-png.ico", "huge.ico" },
    };

    std::vector<pid_t> children_of(pid_t pid)
    {
        std::vector<pid_t> children;
        std::ifstream in("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/children");
        for (pid_t child; in >> child;)
            children.push_back(child);
        return children;
    }

    // The proportional memory of `pid` and every process below it, in
    // bytes: what the program's tree costs the machine.
    std::uint64_t tree_memory(pid_t pid)
    {
        std::uint64_t total = 0;
        std::ifstream rollup("/proc/" + std::to_string(pid) + "/smaps_rollup");
        for (std::string key; rollup >> key;) {
            std::uint64_t kib = 0;
            if (key == "Pss:" && rollup >> kib)
                total += kib * 1024;
            rollup.ignore(1 << 12, '\n');
        }
        for (pid_t child : children_of(pid))
            total += tree_memory(child);
        return total;
    }

    void write_plain_capture(const fs::path& path, std::uint8_t shade)
    {
        pixels::RgbaImage image = pixels::RgbaImage::blank(120, 80);
        for (std::size_t p = 0; p < image.pixels.size(); p += 4) {
            image.pixels[p] = shade;
            image.pixels[p + 3] = 255;
        }
        std::ofstream(path, std::ios::binary) << *platform::make_linux_image_codec()->encode_png(image);
    }

    TEST(HugeDeclaredImages, TheProgramStaysUpAndSmallAndListsTheOtherCapturesAtEveryStart)
    {
        ASSERT_TRUE(own_desk({ "curl" }));
        Home home;
        const fs::path saves = home.path() / "home" / "Pictures" / "Orvane";
        fs::create_directories(saves);
        const fs::path seeds = fs::path(testing::fixtures_dir()) / "image_fuzz";
        for (const auto& [seed, name] : k_huge_files)
            fs::copy_file(seeds / seed, saves / name);
        write_plain_capture(saves / "plain one.png", 40);
        write_plain_capture(saves / "plain two.png", 200);
        write_view_settings(home, saves, "en", "dark");

        for (int start = 1; start <= 2; ++start) {
            SCOPED_TRACE("start " + std::to_string(start));
            Started app(home, {}, { "LANG=en_US.UTF-8", "LANGUAGE=en", "ORVANE_TEST_TRANSPORT=1" });
            ProgramTransport transport(app);
            ASSERT_TRUE(transport.ok()) << app.error_output();
            std::uint64_t peak = 0;
            auto sample = [&] {
                peak = std::max(peak, tree_memory(app.pid()));
                return !app.wait(0ms).has_value();
            };
            // The main page's thumbnails and the library listing reach the
            // files at start; the editor and each thumbnail size are asked
            // here too, every answer a refusal or a picture.
            ASSERT_FALSE(main_window_of(app).empty()) << app.error_output();
            for (const auto& [seed, name] : k_huge_files) {
                const std::string path = (saves / name).string();
                for (const char* command : { "get_thumbnail", "open_editor_image", "get_full_image" }) {
                    const std::string answer = transport.call(command, nlohmann::json { { "path", path } }.dump());
                    EXPECT_FALSE(answer.starts_with("200 ")) << command << " " << name << ": " << answer;
                    ASSERT_TRUE(sample()) << command << " " << name << "\n" << app.error_output();
                }
            }
            const std::string listed = transport.call("list_captures");
            ASSERT_TRUE(listed.starts_with("200 ")) << listed;
            std::vector<std::string> names;
            for (const auto& entry : nlohmann::json::parse(listed.substr(4)))
                names.push_back(fs::path(entry.value("path", std::string())).filename().string());
            EXPECT_NE(std::find(names.begin(), names.end(), "plain one.png"), names.end()) << listed;
            EXPECT_NE(std::find(names.begin(), names.end(), "plain two.png"), names.end()) << listed;
            // The index looks at the folder once the start-up is over: it
            // has when it has looked at both plain captures.
            auto indexed = [&](const char* name) {
                const std::string errors = app.error_output();
                const std::string path = (saves / name).string();
                return errors.find("[ocr] " + path) != std::string::npos
                    || errors.find(std::string("[index] ") + name + " -> ") != std::string::npos;
            };
            const auto watched_until = std::chrono::steady_clock::now() + 60s;
            while (start == 1 && !(indexed("plain one.png") && indexed("plain two.png"))
                && std::chrono::steady_clock::now() < watched_until) {
                ASSERT_TRUE(sample()) << app.error_output();
                std::this_thread::sleep_for(200ms);
            }
            for (int more = 0; more < 10; ++more) {
                ASSERT_TRUE(sample()) << app.error_output();
                std::this_thread::sleep_for(200ms);
            }
            EXPECT_LT(peak, k_tree_bound_bytes) << "the process tree took " << (peak >> 20) << " MiB";
            const std::string errors = app.error_output();
            for (const auto& [seed, name] : k_huge_files) {
                // The index refuses each file it lists once, at the first
                // start; the second start hands none of them to the OCR.
                const std::string path = (saves / name).string();
                EXPECT_EQ(errors.find("[ocr] " + path + ":"), std::string::npos) << errors;
                if (start == 2)
                    EXPECT_EQ(errors.find("[index] " + path + ": not indexed"), std::string::npos) << errors;
            }
            ASSERT_EQ(::kill(app.pid(), SIGTERM), 0);
            EXPECT_EQ(app.wait(30s), 0) << app.error_output();
        }
    }

    constexpr std::uint32_t k_large_side = 11500;
    constexpr std::uint64_t k_large_tree_bound_bytes = std::uint64_t(1536) << 20;

    void put_le32(std::string& out, std::uint32_t value)
    {
        for (int shift = 0; shift < 32; shift += 8)
            out.push_back(char((value >> shift) & 0xff));
    }

    // Bits of a lossless WebP stream, least significant first.
    struct BitWriter {
        std::string bytes;
        int used = 8;
        void put(std::uint32_t value, int count)
        {
            for (int i = 0; i < count; ++i) {
                if (used == 8) {
                    bytes.push_back(0);
                    used = 0;
                }
                bytes.back() = char(bytes.back() | (((value >> i) & 1) << used));
                ++used;
            }
        }
    };

    // A lossless WebP of side × side in one opaque colour: each of its five
    // prefix codes holds a single symbol, so every pixel takes no bits and
    // the file is a few dozen bytes however large the picture it declares.
    void write_large_webp(const fs::path& path, std::uint32_t side, std::uint8_t shade)
    {
        BitWriter bits;
        bits.put(0x2f, 8);
        bits.put(side - 1, 14);
        bits.put(side - 1, 14);
        bits.put(0, 1); // no alpha
        bits.put(0, 3); // version
        bits.put(0, 1); // no transform
        bits.put(0, 1); // no colour cache
        bits.put(0, 1); // no meta prefix codes
        for (std::uint32_t symbol : { std::uint32_t(shade), 40u, std::uint32_t(255 - shade), 255u, 0u }) {
            bits.put(1, 1); // a simple code
            bits.put(0, 1); // of one symbol
            bits.put(1, 1); // of eight bits
            bits.put(symbol, 8);
        }
        std::string stream = bits.bytes;
        if (stream.size() % 2)
            stream.push_back(0);
        std::string webp = "RIFF";
        put_le32(webp, std::uint32_t(4 + 8 + stream.size()));
        webp += "WEBPVP8L";
        put_le32(webp, std::uint32_t(bits.bytes.size()));
        webp += stream;
        std::ofstream(path, std::ios::binary) << webp;
    }

    // The largest tree_memory of `pid` seen every 50 ms while this lives:
    // a decode's peak lasts about as long as the call that makes it.
    class PeakSampler {
    public:
        explicit PeakSampler(pid_t pid)
            : m_thread([this, pid](std::stop_token stop) {
                while (!stop.stop_requested()) {
                    const std::uint64_t now = tree_memory(pid);
                    std::uint64_t seen = m_peak.load();
                    while (now > seen && !m_peak.compare_exchange_weak(seen, now)) { }
                    std::this_thread::sleep_for(50ms);
                }
            })
        {
        }
        std::uint64_t peak() const { return m_peak.load(); }

    private:
        std::atomic<std::uint64_t> m_peak { 0 };
        std::jthread m_thread;
    };

    std::string error_text(const std::string& answer)
    {
        if (answer.size() < 4)
            return answer;
        auto body = nlohmann::json::parse(answer.substr(4), nullptr, false);
        return body.is_string() ? body.get<std::string>() : answer.substr(4);
    }

    TEST(LargeValidPictures, DecodesShareOneBudgetSoTheProgramStaysUpAndListsThemWithThumbnails)
    {
        ASSERT_TRUE(own_desk({ "curl" }));
        Home home;
        const fs::path saves = home.path() / "home" / "Pictures" / "Orvane";
        fs::create_directories(saves);
        std::vector<std::string> names;
        for (int i = 0; i < 8; ++i) {
            names.push_back("panorama " + std::to_string(i) + ".png");
            const auto shade = std::uint8_t(20 + 25 * i);
            std::ofstream(saves / names.back(), std::ios::binary)
                << testing::flat_png(k_large_side, k_large_side, shade, 90, std::uint8_t(255 - shade));
        }
        for (int i = 0; i < 4; ++i) {
            names.push_back("scan " + std::to_string(i) + ".webp");
            write_large_webp(saves / names.back(), k_large_side, std::uint8_t(30 + 50 * i));
        }
        names.push_back("plain one.png");
        write_plain_capture(saves / names.back(), 120);
        write_view_settings(home, saves, "en", "dark");
        const std::string panorama = (saves / names.front()).string();

        for (int start = 1; start <= 2; ++start) {
            SCOPED_TRACE("start " + std::to_string(start));
            // Each start makes every thumbnail afresh.
            fs::remove_all(home.local_data() / "thumbs");
            Started app(home, {}, { "LANG=en_US.UTF-8", "LANGUAGE=en", "ORVANE_TEST_TRANSPORT=1" });
            PeakSampler sampler(app.pid());
            ProgramTransport transport(app);
            ASSERT_TRUE(transport.ok()) << app.error_output();
            auto sample = [&] { return !app.wait(0ms).has_value(); };
            ASSERT_FALSE(main_window_of(app).empty()) << app.error_output();
            // The page's cards and the index reach every file at once.
            const std::string listed = transport.call("list_captures");
            ASSERT_TRUE(listed.starts_with("200 ")) << listed;
            std::vector<std::string> seen;
            for (const auto& entry : nlohmann::json::parse(listed.substr(4)))
                seen.push_back(fs::path(entry.value("path", std::string())).filename().string());
            for (const auto& name : names)
                EXPECT_NE(std::find(seen.begin(), seen.end(), name), seen.end()) << name << ": " << listed;
            for (const auto& name : names) {
                const std::string answer = transport.call(
                    "get_thumbnail", nlohmann::json { { "path", (saves / name).string() }, { "maxSize", 240 } }.dump());
                EXPECT_TRUE(answer.starts_with("200 \"data:image/png;base64,")) << name << ": " << answer.substr(0, 300);
                ASSERT_TRUE(sample()) << name << "\n" << app.error_output();
            }
            // A road that needs the whole picture works inside the budget or
            // refuses in words; nothing else fails.
            const std::string editor
                = transport.call("open_editor_image", nlohmann::json { { "path", panorama } }.dump());
            EXPECT_EQ(error_text(editor).substr(0, 300), "This picture is too large to open here (11500 × 11500).");
            ASSERT_TRUE(sample()) << app.error_output();
            if (start == 1) {
                const std::string converted = transport.call(
                    "convert_image_format", nlohmann::json { { "path", panorama }, { "format", "webp" } }.dump());
                EXPECT_TRUE(converted.starts_with("200 ")
                    || error_text(converted).starts_with("This picture is too large to open here"))
                    << converted.substr(0, 300);
                ASSERT_TRUE(sample()) << app.error_output();
            }
            for (int more = 0; more < 25; ++more) {
                ASSERT_TRUE(sample()) << app.error_output();
                std::this_thread::sleep_for(200ms);
            }
            const std::uint64_t peak = sampler.peak();
            EXPECT_LT(peak, k_large_tree_bound_bytes) << "the process tree took " << (peak >> 20) << " MiB";
            std::cerr << "[large pictures] start " << start << ": the tree's peak was " << (peak >> 20) << " MiB\n";
            ASSERT_EQ(::kill(app.pid(), SIGTERM), 0);
            EXPECT_EQ(app.wait(30s), 0) << app.error_output();
        }
    }

}
}
