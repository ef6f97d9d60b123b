// Figures of the capture library, each beside a peer tool on the same input:
//   list_captures over 10,000 files (cold and warm) and `find -printf`;
//   search_captures' index queries over 100,000 rows (a 2-character LIKE and
//   a 5-character phrase) and the same queries in the sqlite3 shell;
//   the thumbnail of a 4K PNG, cold and cached.
// Goals: listing under 200 ms cold and 50 ms warm; a query under 10 ms.
// Run: build/bench_library_figures [scratch folder, default $TMPDIR]

#include "base/logs.h"
#include "library/index.h"
#include "library/listing.h"
#include "library/thumbnails.h"
#include "platform/clock.h"

#include "figures.h"

#include <fmt/format.h>
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iostream>
#include <random>
#include <sstream>
#include <vector>

namespace fs = std::filesystem;
using namespace orvane;
using Clock = std::chrono::steady_clock;

namespace {

using bench::median_ms;

double ms_since(Clock::time_point start) { return std::chrono::duration<double, std::milli>(Clock::now() - start).count(); }


// Wall time of a shell command, output discarded.
double shell_ms(const std::string& command)
{
    auto start = Clock::now();
    if (std::system((command + " > /dev/null").c_str()) != 0)
        std::cerr << "failed: " << command << '\n';
    return ms_since(start);
}

// The page cache dropped when the machine allows (root outside a container).
bool drop_caches()
{
    ::sync();
    std::ofstream out("/proc/sys/vm/drop_caches");
    out << "3\n";
    return out.good();
}

class WordsRecognizer final : public library::Recognizer {
public:
    std::expected<std::string, std::string> recognize(std::span<const std::uint8_t>, const library::StopRequested&) override
    {
        return std::string();
    }
};

void listing_figures(const fs::path& root, const platform::ImageCodec& codec)
{
    auto dir = root / "listing";
    fs::create_directories(dir);
    pixels::RgbaImage tiny { 4, 4, std::vector<std::uint8_t>(64, 0x7f) };
    auto png = *codec.encode_png(tiny);
    for (int i = 0; i < 10000; ++i)
        std::ofstream(dir / fmt::format("shot_{:05}.png", i), std::ios::binary) << png;
    bool dropped = drop_caches();
    auto start = Clock::now();
    auto first = library::list_capture_folder(dir, dir);
    double cold = ms_since(start);
    double warm = median_ms(5, [&] { (void)library::list_capture_folder(dir, dir); });
    auto find = fmt::format("find {} -maxdepth 1 -type f -printf '%f %s %T@ %C@\\n'", dir.string());
    double find_ms = median_ms(5, [&] { shell_ms(find); });
    std::cout << fmt::format("list_captures, {} files: cold {:.1f} ms ({}), warm {:.1f} ms (goals 200 / 50 ms)\n",
        first ? first->size() : 0, cold, dropped ? "page cache dropped" : "first read, page cache not dropped", warm);
    std::cout << fmt::format("find -printf over the same folder: {:.1f} ms; list_captures / find = {:.2f}\n", find_ms,
        warm / find_ms);
    std::cout << "  (list_captures also reads every PNG header for the dimensions; find reads none)\n";
}

void search_figures(const fs::path& root)
{
    auto folder = root / "index";
    fs::create_directories(folder);
    WordsRecognizer recognizer;
    // The index's own lines would fall between the figures; they are dropped.
    auto quiet = std::make_shared<base::LogWriter>(fs::path(), platform::system_clock(), [](std::string_view) {});
    auto previous = base::set_process_log_writer(quiet);
    struct Restore {
        std::shared_ptr<base::LogWriter> writer;
        ~Restore() { base::set_process_log_writer(writer); }
    } restore { previous };
    library::CaptureIndex index(recognizer);
    if (!index.open(folder)) {
        std::cerr << "index open failed\n";
        return;
    }
    sqlite3* db = nullptr;
    sqlite3_open((folder / "index.db").c_str(), &db);
    sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
    sqlite3_stmt* insert = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO captures_fts (path, ocr_text) VALUES (?1, ?2)", -1, &insert, nullptr);
    std::mt19937 random(7);
    // Screen text: a dozen words per capture from a vocabulary of a few
    // thousand, so a word is found in a few hundred captures, not half.
    std::vector<std::string> words;
    static const char* common[] = { "invoice", "meeting", "total", "screen", "window", "report", "tokyo", "請求書",
        "会議", "合計", "error", "build", "status", "number", "capture" };
    for (auto word : common)
        words.push_back(word);
    for (int i = 0; i < 4000; ++i) {
        std::string word;
        for (int k = 0; k < 4 + int(random() % 5); ++k)
            word.push_back(char('a' + random() % 26));
        words.push_back(word);
    }
    for (int i = 0; i < 100000; ++i) {
        std::string text;
        for (int w = 0; w < 12; ++w)
            text += words[random() % words.size()] + " " + std::to_string(random() % 1000) + " ";
        auto path = fmt::format("/captures/shot_{:06}.png", i);
        sqlite3_bind_text(insert, 1, path.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(insert, 2, text.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_step(insert);
        sqlite3_reset(insert);
    }
    sqlite3_finalize(insert);
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_close(db);

    struct Query {
        const char* label;
        const char* text;
        const char* shell_sql;
    };
    for (auto q : { Query { "2-character LIKE", "会議", "SELECT path FROM captures_fts WHERE ocr_text LIKE '%会議%' ESCAPE '\\'" },
             Query { "5-character phrase", "tokyo", "SELECT path FROM captures_fts WHERE captures_fts MATCH '\"tokyo\"' ORDER BY rank" } }) {
        std::size_t rows = 0;
        double ours = median_ms(7, [&] { rows = index.search_text(q.text)->size(); });
        // The shell's own timer, so its start-up is not counted.
        auto script = folder / "query.sql";
        std::ofstream(script) << ".timer on\n" << q.shell_sql << ";\n";
        auto command = fmt::format("sqlite3 {} < {} 2>&1 | grep 'Run Time'", (folder / "index.db").string(), script.string());
        double shell = 0;
        if (FILE* pipe = ::popen(command.c_str(), "r")) {
            char line[256] = {};
            if (std::fgets(line, sizeof line, pipe))
                std::sscanf(line, "Run Time: real %lf", &shell);
            ::pclose(pipe);
        }
        shell *= 1000;
        std::cout << fmt::format("search {} over 100,000 rows: {:.2f} ms ({} rows; goal 10 ms); sqlite3 shell {:.2f} ms; ratio {:.2f}\n",
            q.label, ours, rows, shell, shell > 0 ? ours / shell : 0.0);
    }
}

void thumbnail_figures(const fs::path& root, const platform::ImageCodec& codec)
{
    auto source = root / "4k.png";
    pixels::RgbaImage big { 3840, 2160 };
    big.pixels.resize(std::size_t(3840) * 2160 * 4);
    std::mt19937 random(3);
    for (std::size_t i = 0; i < big.pixels.size(); i += 4) {
        big.pixels[i] = char((i / 4) % 3840 / 15);
        big.pixels[i + 1] = char(random() % 32);
        big.pixels[i + 2] = char((i / 4) / 3840 / 9);
        big.pixels[i + 3] = char(255);
    }
    std::ofstream(source, std::ios::binary) << *codec.encode_png(big);
    library::Thumbnails thumbs({ .local_data = root / "data", .codec = &codec, .video = nullptr, .board = nullptr, .spawn = {} });
    auto start = Clock::now();
    (void)thumbs.get_thumbnail(source.string(), 384);
    double cold = ms_since(start);
    double cached = median_ms(9, [&] { (void)thumbs.get_thumbnail(source.string(), 384); });
    auto convert = fmt::format("convert {} -resize 384x384 {}", source.string(), (root / "im.png").string());
    double magick = shell_ms(convert);
    std::cout << fmt::format("thumbnail of a 3840x2160 PNG at 384: cold {:.1f} ms, cached {:.2f} ms; ImageMagick convert {:.1f} ms; cold / convert = {:.2f}\n",
        cold, cached, magick, cold / magick);
}

}

int main(int argc, char** argv)
{
    fs::path base = argc > 1 ? fs::path(argv[1]) : fs::temp_directory_path();
    auto root = base / fmt::format("orvane-library-figures-{}", ::getpid());
    fs::create_directories(root);
    auto codec = platform::make_linux_image_codec();
    listing_figures(root, *codec);
    search_figures(root);
    thumbnail_figures(root, *codec);
    fs::remove_all(root);
}
