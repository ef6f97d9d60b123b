// Figures of text recognition, each beside a peer on the same input:
//   character accuracy and time per image of the region worker over rendered
//   UI text (English and Japanese, 10, 12 and 14 px, light and dark themes),
//   and of the `tesseract` command line (eng+jpn) over the same images
//   enlarged 2x by ImageMagick's `convert`;
//   the index backfill of N captures (default 1,000), in captures per second.
// Goals: accuracy at least the peer's, time at most 1.0x the peer's.
// Run: build/bench_ocr_figures [captures, default 1000] [scratch folder, default $TMPDIR]

#include "library/index.h"
#include "ocr/engine.h"
#include "ocr/ocr_worker.h"

#include "figures.h"
#include "ocr/text_fixtures.h"

#include <fmt/format.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <unistd.h>

using namespace orvane;
namespace fs = std::filesystem;

namespace {

std::u32string code_points_without_spaces(std::string_view text)
{
    std::u32string out;
    for (std::size_t at = 0; at < text.size();) {
        unsigned char lead = static_cast<unsigned char>(text[at]);
        std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
        char32_t c = lead < 0x80 ? lead : lead < 0xE0 ? lead & 0x1F : lead < 0xF0 ? lead & 0x0F : lead & 0x07;
        for (std::size_t i = 1; i < length && at + i < text.size(); ++i)
            c = (c << 6) | (static_cast<unsigned char>(text[at + i]) & 0x3F);
        at += length;
        if (c != ' ' && c != '\n' && c != '\t' && c != '\r' && c != 0x3000 && c != '\f')
            out.push_back(c);
    }
    return out;
}

// 1 - edit distance / expected length, on code points without white space.
double char_accuracy(std::string_view expected, std::string_view got)
{
    auto a = code_points_without_spaces(expected), b = code_points_without_spaces(got);
    std::vector<std::size_t> row(b.size() + 1);
    for (std::size_t j = 0; j <= b.size(); ++j)
        row[j] = j;
    for (std::size_t i = 1; i <= a.size(); ++i) {
        std::size_t diagonal = row[0];
        row[0] = i;
        for (std::size_t j = 1; j <= b.size(); ++j) {
            std::size_t up = row[j];
            row[j] = std::min({ row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1) });
            diagonal = up;
        }
    }
    return a.empty() ? 1.0 : std::max(0.0, 1.0 - double(row[b.size()]) / double(a.size()));
}

std::string read_all(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

double seconds_since(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void accuracy_figures(const fs::path& root, const platform::ImageCodec& codec, const ocr::OcrEngine& engine)
{
    double ours_acc = 0, peer_acc = 0, ours_s = 0, peer_s = 0;
    int count = 0;
    fmt::print("{:<22} {:>9} {:>9} {:>9} {:>9}\n", "fixture", "acc ours", "acc peer", "ms ours", "ms peer");
    for (const auto& fixture : ocr::testing::ui_text_fixtures()) {
        auto image = ocr::testing::render_text_fixture(fixture);
        auto start = std::chrono::steady_clock::now();
        auto ours = ocr::ocr_worker(engine, codec, image);
        double our_time = seconds_since(start);

        auto source = root / (fixture.name + ".png");
        auto enlarged = root / (fixture.name + "-2x.png");
        std::ofstream(source, std::ios::binary) << *codec.encode_png(image);
        bench::run_tool({ "convert", source.string(), "-resize", "200%", enlarged.string() });
        auto out_base = root / (fixture.name + "-peer");
        start = std::chrono::steady_clock::now();
        bool ran = bench::run_tool({ "tesseract", enlarged.string(), out_base.string(), "-l", "eng+jpn", "quiet" });
        double peer_time = seconds_since(start);
        std::string peer = ran ? read_all(out_base.string() + ".txt") : "";

        double a = char_accuracy(fixture.text, ours ? *ours : ""), p = char_accuracy(fixture.text, peer);
        fmt::print("{:<22} {:>9.3f} {:>9.3f} {:>9.0f} {:>9.0f}\n", fixture.name, a, p, our_time * 1000, peer_time * 1000);
        ours_acc += a;
        peer_acc += p;
        ours_s += our_time;
        peer_s += peer_time;
        ++count;
    }
    fmt::print("mean accuracy: ours {:.3f}, peer {:.3f} (ours / peer {:.3f})\n", ours_acc / count, peer_acc / count,
        peer_acc > 0 ? ours_acc / peer_acc : 0.0);
    fmt::print("mean time per image: ours {:.0f} ms, peer {:.0f} ms (ours / peer {:.2f}x)\n", ours_s / count * 1000,
        peer_s / count * 1000, peer_s > 0 ? ours_s / peer_s : 0.0);
}

class EngineRecognizer final : public library::Recognizer {
public:
    explicit EngineRecognizer(const ocr::OcrEngine& engine)
        : m_engine(engine)
    {
    }
    std::expected<std::string, std::string> recognize(std::span<const std::uint8_t> bytes) override
    {
        return m_engine.recognize_text(bytes, false);
    }

private:
    const ocr::OcrEngine& m_engine;
};

void backfill_figures(const fs::path& root, const platform::ImageCodec& codec, const ocr::OcrEngine& engine, int captures)
{
    auto folder = root / "captures";
    fs::create_directories(folder);
    for (int i = 0; i < captures; ++i) {
        auto text = fmt::format("Invoice {:04d} total {} EUR", i, (i * 37) % 1000);
        auto image = ocr::testing::render_text_fixture({ "capture", text, "DejaVu Sans", 14, ocr::testing::Theme::light });
        std::ofstream(folder / fmt::format("capture-{:04d}.png", i), std::ios::binary) << *codec.encode_png(image);
    }
    EngineRecognizer recognizer(engine);
    library::CaptureIndex index(recognizer);
    if (auto opened = index.open(root / "data"); !opened) {
        fmt::print("index: {}\n", opened.error());
        return;
    }
    auto start = std::chrono::steady_clock::now();
    auto indexed = index.backfill(folder);
    double seconds = seconds_since(start);
    auto hits = index.search_text("Invoice");
    fmt::print("backfill: {} of {} captures in {:.1f} s: {:.1f} captures per second ({} found by \"Invoice\")\n",
        indexed, captures, seconds, double(indexed) / seconds, hits ? hits->size() : 0);
}

}

int main(int argc, char** argv)
{
    int captures = argc > 1 ? std::atoi(argv[1]) : 1000;
    fs::path base = argc > 2 ? fs::path(argv[2]) : fs::temp_directory_path();
    auto root = base / fmt::format("orvane-ocr-figures-{}", ::getpid());
    fs::create_directories(root);
    auto codec = platform::make_linux_image_codec();
    auto recognizer = platform::make_linux_text_recognizer();
    ocr::OcrEngine engine(*recognizer);
    accuracy_figures(root, *codec, engine);
    backfill_figures(root, *codec, engine, captures);
    fs::remove_all(root);
}
