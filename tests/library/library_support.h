#pragma once

// A library over scratch folders: HOME and TMPDIR in a folder of its own, the
// save folder "<home>/Captures", the real image codec, a recogniser whose
// answers the test sets, counters for the revision bumps and events, and the
// process's log lines.

#include "app/log_support.h"
#include "library/library.h"
#include "paths.h"
#include "pixels/still_encoders.h"
#include "platform/fakes.h"
#include "recorder/animation_files.h"
#include "recorder/recording_writer.h"

#include <fmt/format.h>

#include <atomic>
#include <future>
#include <set>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

// The library's cases name paths as the library's code does.
namespace orvane::library {
namespace fs = std::filesystem;
}

namespace orvane::testing {

namespace fs = std::filesystem;

// Answers the text after "TEXT:" at the start of a file's bytes; any other
// file fails as an engine without text would. A file of "HOLD" is read
// until the index asks the recognition to stop (5 s at most), as a long
// page is. With `latched`, each recognition first waits until the test
// opens the latch (10 s at most), whatever the index asks, as a line read
// at length does.
class ScriptedRecognizer final : public library::Recognizer {
public:
    std::expected<std::string, std::string> recognize(
        std::span<const std::uint8_t> bytes, const library::StopRequested& stop_requested) override
    {
        ++calls;
        std::string text(bytes.begin(), bytes.end());
        const int now = ++in_flight;
        for (int seen = most_in_flight; now > seen && !most_in_flight.compare_exchange_weak(seen, now);)
            ;
        const int weight_now = weight_in_flight += weight ? weight(text) : 0;
        for (int seen = most_weight_in_flight; weight_now > seen && !most_weight_in_flight.compare_exchange_weak(seen, weight_now);)
            ;
        if (latched) {
            std::unique_lock lock(m_latch_mutex);
            m_latch_changed.wait_for(lock, std::chrono::seconds(10), [this] { return m_latch_open; });
        }
        const auto gathered_by = std::chrono::steady_clock::now() + std::chrono::seconds(2);
        while (most_in_flight < gather && std::chrono::steady_clock::now() < gathered_by)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        if (delay.count() > 0)
            std::this_thread::sleep_for(delay);
        weight_in_flight -= weight ? weight(text) : 0;
        if (text == "HOLD") {
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
            while (!(stop_requested && stop_requested()) && std::chrono::steady_clock::now() < deadline)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            stopped_while_held = stop_requested && stop_requested();
            --in_flight;
            return std::unexpected(std::string("OCR recognition stopped"));
        }
        --in_flight;
        // A decoder's refusal, as the engine passes it on.
        if (text.starts_with("REFUSE:"))
            return std::unexpected(text.substr(7));
        if (!text.starts_with("TEXT:"))
            return std::unexpected(std::string("no OCR engine: scripted"));
        return text.substr(5);
    }
    std::atomic<int> calls { 0 };
    // Recognitions running now, and the most that ever ran at once.
    std::atomic<int> in_flight { 0 };
    std::atomic<int> most_in_flight { 0 };
    // Each text's weight (empty: none), and the most weight read at once.
    std::function<int(const std::string& text)> weight;
    std::atomic<int> weight_in_flight { 0 };
    std::atomic<int> most_weight_in_flight { 0 };
    // Each recognition waits (2 s at most) until this many ran at once.
    std::atomic<int> gather { 0 };
    std::chrono::milliseconds delay { 0 };
    std::atomic<bool> stopped_while_held { false };
    // Rests the index asked for, and the recognitions running at the last.
    void rest() override
    {
        ++rests;
        in_flight_at_rest = in_flight.load();
    }
    std::atomic<int> rests { 0 };
    std::atomic<int> in_flight_at_rest { -1 };

    void open_latch()
    {
        std::lock_guard lock(m_latch_mutex);
        m_latch_open = true;
        m_latch_changed.notify_all();
    }

    std::atomic<bool> latched { false };

private:
    std::mutex m_latch_mutex;
    std::condition_variable m_latch_changed;
    bool m_latch_open = false;
};

// The threads of this process now.
inline std::size_t thread_count()
{
    std::size_t count = 0;
    for ([[maybe_unused]] const auto& task : fs::directory_iterator("/proc/self/task"))
        ++count;
    return count;
}

inline void write_file(const fs::path& path, std::string_view bytes)
{
    fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), std::streamsize(bytes.size()));
}

inline std::string read_file(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

// A file of one format the library lists, and the size it shows.
struct FormatSample {
    std::string name;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};

// One real file of each format the library lists, written into `folder`:
// the program's own still encoders, the recorder's animated WebP writer, and
// the AVIF and JPEG XL fixtures (nothing here encodes those).
inline std::vector<FormatSample> write_format_samples(const fs::path& folder)
{
    auto picture = [](std::uint32_t w, std::uint32_t h) {
        pixels::RgbaImage image { w, h, std::vector<std::uint8_t>(std::size_t(w) * h * 4, 0x90) };
        return image;
    };
    auto put = [&](const std::string& name, const std::expected<pixels::EncodedImage, std::string>& bytes) {
        write_file(folder / name, bytes ? std::string(bytes->begin(), bytes->end()) : std::string());
    };
    put("a.jpg", pixels::encode_jpeg(picture(7, 5), 90));
    put("b.bmp", pixels::encode_bmp(picture(9, 4)));
    put("c.gif", pixels::encode_gif(picture(11, 3)));
    put("d.tiff", pixels::encode_tiff(picture(6, 2)));
    put("e.webp", pixels::encode_webp(picture(10, 6), 80));
    // A recording as the recorder writes it: an animation of two frames.
    if (auto webp = recorder::open_webp_file(folder / "f.webp", 64, 36)) {
        std::vector<std::uint8_t> frame(64 * 36 * 4, 0x30);
        (void)(*webp)->write(frame, 0);
        std::fill(frame.begin(), frame.begin() + 64 * 4 * 10, 0xC0);
        (void)(*webp)->write(frame, 200 * recorder::ticks_per_ms);
        (void)(*webp)->finish(400 * recorder::ticks_per_ms);
    }
    fs::copy_file(fs::path(fixtures_dir()) / "image/tiny.avif", folder / "g.avif", fs::copy_options::overwrite_existing);
    fs::copy_file(fs::path(fixtures_dir()) / "image/tiny.jxl", folder / "h.jxl", fs::copy_options::overwrite_existing);
    return { { "a.jpg", 7, 5 }, { "b.bmp", 9, 4 }, { "c.gif", 11, 3 }, { "d.tiff", 6, 2 }, { "e.webp", 10, 6 },
        { "f.webp", 64, 36 }, { "g.avif", 4, 3 }, { "h.jxl", 4, 3 } };
}

class LibraryFixture {
public:
    // `jobs_wait`: how long the library's end waits for its jobs.
    explicit LibraryFixture(std::chrono::milliseconds jobs_wait = library::Library::default_jobs_wait)
        : m_environment { { "HOME", m_home.path().string() }, { "TMPDIR", m_home.path().string() } }
        , m_folders(platform::make_linux_folders(m_environment, "com.quenlow.orvane"))
        , m_codec(platform::make_linux_image_codec())
    {
        fields.save_dir = save_dir();
        fs::create_directories(save_dir());
        m_library = std::make_unique<library::Library>(library::LibraryServices {
            .folders = m_folders.get(),
            .save_fields = [this] {
                std::lock_guard lock(m_mutex);
                return fields;
            },
            .language = [this]() -> const base::UiLanguageFlag& { return language; },
            .bump_rev = [this] { ++bumps; },
            .codec = m_codec.get(),
            .video = nullptr,
            .recognizer = &recognizer,
            .emit =
                [this](std::string_view event, std::string payload) {
                    std::lock_guard lock(m_mutex);
                    events.push_back(std::string(event) + " " + payload);
                },
        }, jobs_wait);
        language.set_from_language("en");
    }

    fs::path home() const { return m_home.path(); }
    fs::path save_dir() const { return m_home.path() / "Captures"; }
    fs::path local_data() const { return *m_folders->local_data(); }
    library::Library& library() { return *m_library; }
    // Ends the library before the rest of the fixture.
    void drop_library() { m_library.reset(); }
    const platform::ImageCodec& codec() const { return *m_codec; }

    // A real PNG of one colour.
    void write_png(const fs::path& path, std::uint32_t width, std::uint32_t height, bool alpha = false) const
    {
        pixels::RgbaImage image;
        image.width = width;
        image.height = height;
        image.source_alpha = alpha ? pixels::SourceAlpha::present : pixels::SourceAlpha::none;
        image.pixels.assign(std::size_t(width) * height * 4, '\x80');
        write_file(path, *m_codec->encode_png(image));
    }

    std::vector<std::string> recorded_events()
    {
        std::lock_guard lock(m_mutex);
        return events;
    }

    // Waits, boundedly, until the library's jobs (index threads) are done.
    void settle() { m_library->jobs().wait_idle(std::chrono::seconds(10)); }

    ScriptedRecognizer recognizer;
    base::UiLanguageFlag language;
    // Before the library, so it receives every line the library writes.
    ScratchLogs logs;
    std::atomic<int> bumps { 0 };
    settings::SaveFolderFields fields;
    std::vector<std::string> events;

private:
    std::mutex m_mutex;
    ScratchFolder m_home;
    FakeEnvironment m_environment;
    std::unique_ptr<platform::Folders> m_folders;
    std::unique_ptr<platform::ImageCodec> m_codec;
    std::unique_ptr<library::Library> m_library;
};

}
