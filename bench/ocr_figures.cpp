// Figures of text recognition, each beside a peer on the same input:
//   the region flow (`ocr_region` over each picture's whole rectangle) over
//   a corpus of screen-like pictures (menus, dialogs, terminals, code, tables
//   and settings lists at 9 to 16 px in DejaVu, Liberation, Lato, Nimbus and
//   IPA Gothic; light, dark and coloured themes; anti-aliased and not;
//   English, Japanese and mixed) and over a whole 1920 x 1080 screen, beside
//   the `tesseract` command line on the same pixels enlarged 2x by
//   ImageMagick's `convert` (`-l eng`, or `-l jpn+eng` where Japanese is
//   shown): character error rate after NFKC normalisation, words the peer
//   reads and ours misses, and the time per picture (the peer's engine time
//   is its run less its model load, which ours keeps loaded);
//   the index road (a capture's PNG, one thread) over the same corpus and
//   screen: its error rate and time per picture;
//   the index backfill of N captures (default 1,000), in captures per second;
//   the same figures over a corpus of real windows (bench/ocr_corpus/make.sh:
//   xterm sessions and code, LibreOffice documents, Chromium pages, GTK file
//   choosers and dialogs) per kind and script, with the underscores kept and
//   the code identifiers kept (tokens with _ $ - . or a digit, read to the
//   character) by each reader, the identifiers the peer keeps and ours
//   loses, and each reader's mean time per picture, for the region flow and
//   the index road.
// Goals: an error rate at or below the peer's for each script, no word
// missing that the peer reads, time per region at most 1.0x the peer's
// engine time, a whole screen under 3 s on 4 cores.
// Run: build/bench_ocr_figures [captures, default 1000] [scratch folder, default $TMPDIR]
//      build/bench_ocr_figures corpus [folder [kept]]: the real windows' lines
//      alone, over the corpus in the folder (made there by make.sh when it
//      holds none); with `kept`, each reader's text of each picture is kept
//      there (NAME.region.txt, NAME.index.txt, NAME.peer.txt);
//      build/bench_ocr_figures index [folder]: the index road's lines alone;
//      with a folder, each picture's PNG and the text read from it are kept
//      there (NAME.png, NAME.txt), so two builds' texts can be compared line
//      by line and other readers run on the very same files

#include "base/text_cleanup.h"
#include "decode/image_decode.h"
#include "library/index.h"
#include "ocr/engine.h"
#include "ocr/ocr_worker.h"
#include "ocr/region_text.h"
#include "platform/image_codec.h"

#include "figures.h"
#include "ocr/screen_corpus.h"
#include "ocr/text_fixtures.h"
#include "paths.h"

#include <fmt/format.h>
#include <unicode/normalizer2.h>
#include <unicode/unistr.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <unistd.h>

using namespace orvane;
namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

std::string read_all(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

// NFKC, as code points.
std::u32string normalised(std::string_view text)
{
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* nfkc = icu::Normalizer2::getNFKCInstance(status);
    icu::UnicodeString source
        = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), std::int32_t(text.size())));
    icu::UnicodeString out = U_SUCCESS(status) ? nfkc->normalize(source, status) : source;
    std::u32string points(std::size_t(out.countChar32()), U'\0');
    status = U_ZERO_ERROR;
    out.toUTF32(reinterpret_cast<UChar32*>(points.data()), std::int32_t(points.size()), status);
    return points;
}

bool is_space(char32_t c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == 0x3000;
}

std::u32string without_spaces(std::u32string text)
{
    std::erase_if(text, is_space);
    return text;
}

std::vector<std::u32string> split(const std::u32string& text, bool at_lines)
{
    std::vector<std::u32string> out(1);
    for (char32_t c : text) {
        if (at_lines ? c == '\n' : is_space(c)) {
            out.emplace_back();
            continue;
        }
        if (!is_space(c))
            out.back().push_back(c);
    }
    std::erase_if(out, [](const std::u32string& piece) { return piece.empty(); });
    return out;
}

std::size_t edit_distance(const std::u32string& a, const std::u32string& b)
{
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
    return row[b.size()];
}

// The best place of `piece` anywhere in `text`: the edits it needs, and
// where that match starts and ends (the first one from `after` on, when
// several are as good).
struct Placement {
    std::size_t edits, start, end;
};
Placement place(const std::u32string& text, const std::u32string& piece, std::size_t after = 0)
{
    std::vector<std::size_t> cost(text.size() + 1, 0), start(text.size() + 1);
    for (std::size_t j = 0; j <= text.size(); ++j)
        start[j] = j;
    for (std::size_t i = 1; i <= piece.size(); ++i) {
        std::vector<std::size_t> next(text.size() + 1), next_start(text.size() + 1);
        next[0] = i;
        next_start[0] = 0;
        for (std::size_t j = 1; j <= text.size(); ++j) {
            std::size_t diagonal = cost[j - 1] + (piece[i - 1] == text[j - 1] ? 0 : 1);
            std::size_t up = cost[j] + 1, left = next[j - 1] + 1;
            if (diagonal <= up && diagonal <= left) {
                next[j] = diagonal;
                next_start[j] = start[j - 1];
            } else if (up <= left) {
                next[j] = up;
                next_start[j] = start[j];
            } else {
                next[j] = left;
                next_start[j] = next_start[j - 1];
            }
        }
        cost.swap(next);
        start.swap(next_start);
    }
    std::size_t best = *std::min_element(cost.begin(), cost.end());
    std::optional<Placement> first;
    for (std::size_t j = 0; j <= text.size(); ++j) {
        if (cost[j] != best)
            continue;
        if (!first)
            first = Placement { best, start[j], j };
        if (start[j] >= after)
            return { best, start[j], j };
    }
    return *first;
}

// Edits from the expected text (spaces aside) to the read one, with its
// lines in the order they stand in the expected text when that is fewer:
// an engine that reads a two-column list column by column has read the
// same words.
struct Errors {
    std::size_t in_reading_order = 0, as_read = 0, length = 0;
};
Errors character_errors(std::string_view expected, std::string_view read)
{
    auto reference = without_spaces(normalised(expected));
    auto got = normalised(read);
    std::vector<std::pair<std::pair<std::size_t, std::size_t>, std::u32string>> placed;
    std::size_t after = 0, index = 0;
    for (auto& line : split(got, true)) {
        auto at = place(reference, line, after);
        after = at.end;
        placed.push_back({ { at.start, index++ }, std::move(line) });
    }
    std::ranges::sort(placed);
    std::u32string reordered;
    for (const auto& [key, line] : placed)
        reordered += line;
    Errors errors;
    errors.length = reference.size();
    errors.as_read = edit_distance(reference, without_spaces(got));
    errors.in_reading_order = std::min(errors.as_read, edit_distance(reference, reordered));
    return errors;
}

// A word is read when the text holds it with at most one edit in four of
// its characters.
bool reads_word(const std::u32string& text, const std::u32string& word)
{
    return place(text, word).edits <= word.size() / 4;
}

std::string utf8(const std::u32string& text)
{
    std::string out;
    icu::UnicodeString::fromUTF32(reinterpret_cast<const UChar32*>(text.data()), std::int32_t(text.size()))
        .toUTF8String(out);
    return out;
}

// The words of `expected` that `peer` reads and `ours` does not.
std::vector<std::string> missed_words(std::string_view expected, std::string_view ours, std::string_view peer)
{
    auto our_text = without_spaces(normalised(ours)), peer_text = without_spaces(normalised(peer));
    std::vector<std::string> out;
    for (const auto& word : split(normalised(expected), false))
        if (reads_word(peer_text, word) && !reads_word(our_text, word))
            out.push_back(utf8(word));
    return out;
}

// The region flow as the overlay drives it: `ocr_region` over the picture,
// shown as the session's frozen image.
class FrozenPicture final : public ocr::RegionTextHost {
public:
    FrozenPicture(const ocr::OcrEngine& engine, const pixels::RgbaImage& picture, unsigned threads)
        : m_engine(engine)
        , m_picture(picture)
        , m_threads(threads)
    {
    }
    bool stale_request(std::string_view) override { return false; }
    std::expected<pixels::RgbaImage, std::string> read_frozen(
        const std::function<pixels::RgbaImage(const pixels::RgbaImage&)>& reader) override
    {
        return reader(m_picture);
    }
    std::expected<std::string, std::string> recognize(pixels::RgbaImage crop) override
    {
        if (m_threads == 0)
            return ocr::ocr_worker(m_engine, crop);
        auto text = m_engine.recognize_picture(crop, true, m_threads);
        return text ? std::expected<std::string, std::string>(base::clean_ocr_lines(*text)) : text;
    }
    std::expected<void, std::string> set_clipboard_text(std::string) override { return {}; }
    bool feedback_sound() override { return false; }
    void play_shutter_sound() override { }
    std::string target_lang() override { return "JA"; }
    std::expected<commands::TranslateTextResult, std::string> translate(std::string, std::string) override
    {
        return std::unexpected(std::string("no translation here"));
    }

private:
    const ocr::OcrEngine& m_engine;
    const pixels::RgbaImage& m_picture;
    unsigned m_threads;
};

struct Reading {
    std::string text;
    double seconds = 0;
};

// `threads` 0: the region flow's own.
Reading read_region(const ocr::OcrEngine& engine, const pixels::RgbaImage& picture, unsigned threads)
{
    FrozenPicture host(engine, picture, threads);
    ocr::RegionTextSeams seams { .host = host, .stderr_line = [](std::string_view) {} };
    auto start = Clock::now();
    auto text = ocr::ocr_region(seams, { 0, 0, picture.width, picture.height });
    return { text ? *text : "", seconds_since(start) };
}

struct Peer {
    fs::path root;
    const platform::ImageCodec& codec;
    std::map<std::string, double> load_seconds;

    static std::string models(ocr::testing::Script script)
    {
        return script == ocr::testing::Script::english ? "eng" : "jpn+eng";
    }

    double run(
        const fs::path& image, const fs::path& out_base, const std::string& languages, unsigned threads)
    {
        auto start = Clock::now();
        bench::run_tool({ "env", fmt::format("OMP_THREAD_LIMIT={}", threads), "tesseract", image.string(),
            out_base.string(), "-l", languages, "quiet" });
        return seconds_since(start);
    }

    // The run on a blank 8 x 8 picture: loading the models and little else.
    double load(const std::string& languages)
    {
        if (auto known = load_seconds.find(languages); known != load_seconds.end())
            return known->second;
        pixels::RgbaImage blank { 8, 8, std::vector<std::uint8_t>(8 * 8 * 4, 255) };
        auto path = root / "blank.png";
        std::ofstream(path, std::ios::binary) << *codec.encode_png(blank);
        std::vector<double> runs;
        for (int i = 0; i < 5; ++i)
            runs.push_back(run(path, root / "blank-out", languages, 1));
        std::ranges::sort(runs);
        return load_seconds[languages] = runs[runs.size() / 2];
    }

    Reading read(const ocr::testing::ScreenSample& sample, unsigned threads)
    {
        auto source = root / (sample.name + ".png");
        auto enlarged = root / (sample.name + "-2x.png");
        std::ofstream(source, std::ios::binary) << *codec.encode_png(sample.image);
        bench::run_tool({ "convert", source.string(), "-resize", "200%", enlarged.string() });
        auto out_base = root / (sample.name + "-peer");
        double seconds = run(enlarged, out_base, models(sample.script), threads);
        return { read_all(out_base.string() + ".txt"), std::max(0.0, seconds - load(models(sample.script))) };
    }
};

struct Tally {
    Errors ours, peer;
    std::vector<double> our_seconds, one_thread_seconds, peer_seconds;
    std::vector<std::string> missed;
};

void add(Errors& total, const Errors& one)
{
    total.in_reading_order += one.in_reading_order;
    total.as_read += one.as_read;
    total.length += one.length;
}

double percent(std::size_t errors, std::size_t length)
{
    return length ? 100.0 * double(errors) / double(length) : 0;
}

void region_figures(const fs::path& root, const platform::ImageCodec& codec, const ocr::OcrEngine& engine)
{
    Peer peer { root, codec, {} };
    auto corpus = ocr::testing::screen_corpus();
    // The models loaded before the first timing, as they are while the
    // program recognises one region after another.
    (void)read_region(engine, corpus.front().image, 0);

    std::map<ocr::testing::Script, Tally> tallies;
    fmt::print("{:<48} {:>7} {:>7} {:>8} {:>8} {:>8}  missed words\n", "picture", "CER us", "CER tes",
        "ms us", "ms us/1", "ms tes");
    for (const auto& sample : corpus) {
        auto ours = read_region(engine, sample.image, 0);
        auto alone = read_region(engine, sample.image, 1);
        auto theirs = peer.read(sample, 1);
        auto our_errors = character_errors(sample.text, ours.text);
        auto peer_errors = character_errors(sample.text, theirs.text);
        auto missed = missed_words(sample.text, ours.text, theirs.text);
        auto& tally = tallies[sample.script];
        add(tally.ours, our_errors);
        add(tally.peer, peer_errors);
        tally.our_seconds.push_back(ours.seconds);
        tally.one_thread_seconds.push_back(alone.seconds);
        tally.peer_seconds.push_back(theirs.seconds);
        std::string missed_list;
        for (const auto& word : missed)
            missed_list += (missed_list.empty() ? "" : " ") + word;
        tally.missed.insert(tally.missed.end(), missed.begin(), missed.end());
        fmt::print("{:<48} {:>6.1f}% {:>6.1f}% {:>8.0f} {:>8.0f} {:>8.0f}  {}\n", sample.name,
            percent(our_errors.in_reading_order, our_errors.length),
            percent(peer_errors.in_reading_order, peer_errors.length), ours.seconds * 1000,
            alone.seconds * 1000, theirs.seconds * 1000, missed_list);
    }

    fmt::print("\n{:<10} {:>9} {:>9} {:>11} {:>11} {:>7} {:>10} {:>10} {:>10} {:>8}\n", "script", "CER ours",
        "CER tess", "as read us", "as read tes", "missed", "ms ours", "ms ours/1", "ms tess", "ours/tes");
    for (const auto& [script, tally] : tallies) {
        double ours_ms = bench::median(tally.our_seconds) * 1000,
               peer_ms = bench::median(tally.peer_seconds) * 1000;
        fmt::print("{:<10} {:>8.2f}% {:>8.2f}% {:>10.2f}% {:>10.2f}% {:>7} {:>10.0f} {:>10.0f} {:>10.0f} "
                   "{:>7.2f}x\n",
            ocr::testing::script_name(script), percent(tally.ours.in_reading_order, tally.ours.length),
            percent(tally.peer.in_reading_order, tally.peer.length),
            percent(tally.ours.as_read, tally.ours.length), percent(tally.peer.as_read, tally.peer.length),
            tally.missed.size(), ours_ms, bench::median(tally.one_thread_seconds) * 1000, peer_ms,
            peer_ms > 0 ? ours_ms / peer_ms : 0.0);
    }
    fmt::print(
        "(CER: edits per expected character, spaces aside, with the lines read taken in the order they\n"
        " stand on the screen; as read: in the order read. Times are medians; tesseract on one thread,\n"
        " its model load ({:.0f} ms eng, {:.0f} ms jpn+eng) taken off; ours/1: ours on one thread.)\n",
        peer.load("eng") * 1000, peer.load("jpn+eng") * 1000);

    auto screen = ocr::testing::full_screen_sample();
    auto ours = read_region(engine, screen.image, 0);
    // On a machine with other work the engine's OpenMP threads spin for
    // their turn: on one thread it is faster there, and never slower by
    // much on an idle one.
    auto theirs = peer.read(screen, 1);
    auto our_errors = character_errors(screen.text, ours.text);
    auto peer_errors = character_errors(screen.text, theirs.text);
    auto missed = missed_words(screen.text, ours.text, theirs.text);
    fmt::print("\nwhole screen 1920x1080 on {} threads: ours {:.2f} s, CER {:.2f}% ({:.2f}% as read); "
               "tesseract x2 on one "
               "thread {:.2f} s after its load, CER {:.2f}% ({:.2f}% as read); {} words missed\n",
        ocr::region_threads(), ours.seconds, percent(our_errors.in_reading_order, our_errors.length),
        percent(our_errors.as_read, our_errors.length), theirs.seconds,
        percent(peer_errors.in_reading_order, peer_errors.length),
        percent(peer_errors.as_read, peer_errors.length), missed.size());
    for (const auto& word : missed)
        fmt::print("  missed: {}\n", word);
}

// The index road as the library reads a capture: the PNG file's bytes, one
// thread, the Japanese and English models together; its CER per script and
// its median time per picture, and the whole screen's.
void index_road_figures(
    const platform::ImageCodec& codec, const ocr::OcrEngine& engine, const fs::path& kept = {})
{
    struct Sum {
        Errors errors;
        std::vector<double> seconds;
    };
    std::map<std::string, Sum> sums;
    // FNV-1a over every text read: the same digest from two builds is the
    // same text to the byte.
    std::uint64_t digest = 0xcbf29ce484222325ull;
    auto corpus = ocr::testing::screen_corpus();
    corpus.push_back(ocr::testing::full_screen_sample());
    auto read = [&](const std::string& png) {
        return engine.recognize_text(
            std::span(reinterpret_cast<const std::uint8_t*>(png.data()), png.size()), false);
    };
    (void)read(*codec.encode_png(corpus.front().image));
    for (const auto& sample : corpus) {
        auto png = *codec.encode_png(sample.image);
        auto start = Clock::now();
        auto text = read(png);
        double seconds = seconds_since(start);
        auto& sum = sums[sample.name.starts_with("full-screen") ? std::string("whole screen")
                                                                : ocr::testing::script_name(sample.script)];
        add(sum.errors, character_errors(sample.text, text ? *text : ""));
        for (char c : (text ? *text : text.error()) + '\f')
            digest = (digest ^ std::uint8_t(c)) * 0x100000001b3ull;
        sum.seconds.push_back(seconds);
        if (!kept.empty()) {
            std::ofstream(kept / (sample.name + ".png"), std::ios::binary) << png;
            std::ofstream(kept / (sample.name + ".txt"), std::ios::binary) << (text ? *text : text.error());
        }
    }
    fmt::print(
        "\nindex road (a capture's PNG on one thread, as the library reads it)\n{:<13} {:>9} {:>11} {:>9}\n",
        "script", "CER", "as read", "ms");
    for (const auto& [name, sum] : sums)
        fmt::print("{:<13} {:>8.2f}% {:>10.2f}% {:>9.0f}\n", name,
            percent(sum.errors.in_reading_order, sum.errors.length),
            percent(sum.errors.as_read, sum.errors.length), bench::median(sum.seconds) * 1000);
    fmt::print("digest of the texts read: {:016x}\n", digest);
}

// A token of code or a file name: one with an underscore, a dollar, a hyphen,
// a dot or a digit among its characters.
bool is_identifier(const std::u32string& token)
{
    return std::ranges::any_of(token,
        [](char32_t c) { return c == '_' || c == '$' || c == '-' || c == '.' || (c >= '0' && c <= '9'); });
}

// What a reading keeps of the expected text's underscores and identifiers.
// An underscore is kept when the best match of its token in the reading
// holds it (the reading's spaces aside, so "invoice 1187" keeps none); an
// identifier when the reading holds it to the character.
struct Kept {
    std::size_t underscores = 0, identifiers = 0;
};
struct Keeping {
    Kept kept;
    std::vector<std::u32string> identifiers; // those kept
};
Keeping keeping(const std::u32string& expected, std::string_view read)
{
    auto text = without_spaces(normalised(read));
    Keeping out;
    for (const auto& token : split(expected, false)) {
        auto at = place(text, token);
        if (auto underscores = std::size_t(std::ranges::count(token, U'_'))) {
            auto match = std::u32string_view(text).substr(at.start, at.end - at.start);
            out.kept.underscores += std::min(underscores, std::size_t(std::ranges::count(match, U'_')));
        }
        if (is_identifier(token) && at.edits == 0) {
            ++out.kept.identifiers;
            out.identifiers.push_back(token);
        }
    }
    return out;
}

struct CorpusPicture {
    std::string name, kind;
    ocr::testing::ScreenSample sample;
};

ocr::testing::Script script_named(std::string_view name)
{
    return name == "japanese" ? ocr::testing::Script::japanese
        : name == "mixed"     ? ocr::testing::Script::mixed
                              : ocr::testing::Script::english;
}

// The corpus in `folder`, made there first when it holds none.
std::expected<std::vector<CorpusPicture>, std::string> real_windows(const fs::path& folder)
{
    if (!fs::exists(folder / "corpus.tsv")
        && !bench::run_tool(
            { "bash", (fs::path(orvane::testing::source_dir()) / "bench/ocr_corpus/make.sh").string(),
                folder.string() }))
        return std::unexpected("bench/ocr_corpus/make.sh failed");
    std::vector<CorpusPicture> out;
    std::istringstream rows(read_all(folder / "corpus.tsv"));
    for (std::string row; std::getline(rows, row);) {
        std::istringstream fields(row);
        std::string name, kind, script;
        std::getline(fields, name, '\t');
        std::getline(fields, kind, '\t');
        std::getline(fields, script, '\t');
        auto image = decode::as_rgba8(decode::decode_image_any(folder / (name + ".png")));
        if (!image)
            return std::unexpected(name + ": " + image.error());
        out.push_back({ name, kind,
            { name, script_named(script), read_all(folder / (name + ".txt")), std::move(*image) } });
    }
    return out;
}

// The figures of one picture of the corpus, or of several together.
struct CorpusSum {
    Errors ours, index, peer;
    Kept expected, our_kept, index_kept, peer_kept;
    std::size_t missed = 0;
    // The truth's words, and those tesseract reads and the region flow
    // (the index road) not.
    std::size_t words = 0, words_missed = 0, index_words_missed = 0;
    // The time of each reader over the pictures (the peer's less its model
    // load, ours with its models loaded).
    double our_seconds = 0, index_seconds = 0, peer_seconds = 0;
    std::size_t pictures = 0;

    void add(const CorpusSum& other)
    {
        for (auto [total, one] :
            { std::pair { &ours, &other.ours }, { &index, &other.index }, { &peer, &other.peer } })
            ::add(*total, *one);
        for (auto [total, one] : { std::pair { &expected, &other.expected }, { &our_kept, &other.our_kept },
                 { &index_kept, &other.index_kept }, { &peer_kept, &other.peer_kept } }) {
            total->underscores += one->underscores;
            total->identifiers += one->identifiers;
        }
        missed += other.missed;
        words += other.words;
        words_missed += other.words_missed;
        index_words_missed += other.index_words_missed;
        our_seconds += other.our_seconds;
        index_seconds += other.index_seconds;
        peer_seconds += other.peer_seconds;
        pictures += other.pictures;
    }
};

void print_corpus_row(const std::string& name, const CorpusSum& sum, const std::string& lost)
{
    auto cer = [](const Errors& errors) {
        return fmt::format("{:.2f}%", percent(errors.in_reading_order, errors.length));
    };
    auto ms = [&](double seconds) { return seconds * 1000 / double(std::max<std::size_t>(1, sum.pictures)); };
    fmt::print("{:<30} {:>8} {:>8} {:>8} {:>16} {:>16} {:>5} {:>14} {:>16}  {}\n", name, cer(sum.ours), cer(sum.index),
        cer(sum.peer),
        fmt::format("{}/{}/{} of {}", sum.our_kept.underscores, sum.index_kept.underscores,
            sum.peer_kept.underscores, sum.expected.underscores),
        fmt::format("{}/{}/{} of {}", sum.our_kept.identifiers, sum.index_kept.identifiers,
            sum.peer_kept.identifiers, sum.expected.identifiers),
        sum.missed, fmt::format("{}/{} of {}", sum.words_missed, sum.index_words_missed, sum.words),
        fmt::format("{:.0f}/{:.0f}/{:.0f}", ms(sum.our_seconds), ms(sum.index_seconds), ms(sum.peer_seconds)), lost);
}

void corpus_figures(const fs::path& root, const fs::path& folder, const platform::ImageCodec& codec,
    const ocr::OcrEngine& engine, const fs::path& kept = {})
{
    auto corpus = real_windows(folder);
    if (!corpus || corpus->empty()) {
        fmt::print("real windows: {}\n", corpus ? "an empty corpus" : corpus.error());
        return;
    }
    Peer peer { root, codec, {} };
    (void)read_region(engine, corpus->front().sample.image, 0);
    std::map<std::pair<std::string, std::string>, CorpusSum> sums;
    fmt::print(
        "\nreal windows ({})\n{:<30} {:>8} {:>8} {:>8} {:>16} {:>16} {:>5} {:>14} {:>16}  identifiers tesseract "
        "keeps and ours loses\n",
        folder.string(), "picture", "CER us", "CER idx", "CER tes", "_ us/idx/tes of", "id us/idx/tes of",
        "lost", "missed us/idx", "ms us/idx/tes");
    for (const auto& picture : *corpus) {
        const auto& sample = picture.sample;
        auto ours = read_region(engine, sample.image, 0);
        auto png = *codec.encode_png(sample.image);
        const auto index_start = Clock::now();
        auto indexed = engine.recognize_text(
            std::span(reinterpret_cast<const std::uint8_t*>(png.data()), png.size()), false);
        const double index_seconds = seconds_since(index_start);
        // As the library keeps it: its identifiers mended line by line.
        auto index_text = indexed ? base::repair_identifiers(*indexed) : "";
        auto theirs = peer.read(sample, 1);
        if (!kept.empty())
            for (const auto& [reader, text] :
                { std::pair { "region", ours.text }, { "index", index_text }, { "peer", theirs.text } })
                std::ofstream(kept / fmt::format("{}.{}.txt", picture.name, reader), std::ios::binary)
                    << text;
        auto expected = normalised(sample.text);
        auto our_keeping = keeping(expected, ours.text), peer_keeping = keeping(expected, theirs.text);
        CorpusSum one { .ours = character_errors(sample.text, ours.text),
            .index = character_errors(sample.text, index_text),
            .peer = character_errors(sample.text, theirs.text),
            .expected = keeping(expected, sample.text).kept,
            .our_kept = our_keeping.kept,
            .index_kept = keeping(expected, index_text).kept,
            .peer_kept = peer_keeping.kept,
            .words = split(expected, false).size(),
            .words_missed = missed_words(sample.text, ours.text, theirs.text).size(),
            .index_words_missed = missed_words(sample.text, index_text, theirs.text).size(),
            .our_seconds = ours.seconds,
            .index_seconds = index_seconds,
            .peer_seconds = theirs.seconds,
            .pictures = 1 };
        std::string lost;
        for (const auto& token : peer_keeping.identifiers)
            if (std::ranges::find(our_keeping.identifiers, token) == our_keeping.identifiers.end()) {
                lost += (lost.empty() ? "" : " ") + utf8(token);
                ++one.missed;
            }
        sums[{ picture.kind, ocr::testing::script_name(sample.script) }].add(one);
        print_corpus_row(picture.name, one, lost);
    }
    fmt::print("\n{:<30}\n", "kind and script");
    CorpusSum total;
    for (const auto& [key, sum] : sums) {
        print_corpus_row(key.first + " " + key.second, sum, "");
        total.add(sum);
    }
    print_corpus_row("all", total, "");
    fmt::print(
        "(us: the region flow; idx: the index road, a capture's PNG on one thread, as the library keeps it;\n"
        " tes: tesseract on a 2x convert enlargement, -l eng or jpn+eng. _: underscores kept; id: "
        "identifiers\n"
        " read to the character; lost: identifiers tesseract keeps and the region flow does not;\n"
        " missed: words tesseract reads and the region flow / the index road does not, of the words shown;\n"
        " ms: the mean time of a picture, the peer's less its model load.)\n");
}

class EngineRecognizer final : public library::Recognizer {
public:
    explicit EngineRecognizer(const ocr::OcrEngine& engine)
        : m_engine(engine)
    {
    }
    std::expected<std::string, std::string> recognize(
        std::span<const std::uint8_t> bytes, const library::StopRequested& stop_requested) override
    {
        return m_engine.recognize_text(bytes, false, stop_requested);
    }

private:
    const ocr::OcrEngine& m_engine;
};

void backfill_figures(
    const fs::path& root, const platform::ImageCodec& codec, const ocr::OcrEngine& engine, int captures)
{
    auto folder = root / "captures";
    fs::create_directories(folder);
    for (int i = 0; i < captures; ++i) {
        auto text = fmt::format("Invoice {:04d} total {} EUR", i, (i * 37) % 1000);
        auto image = ocr::testing::render_text_fixture(
            { "capture", text, "DejaVu Sans", 14, ocr::testing::Theme::light });
        std::ofstream(folder / fmt::format("capture-{:04d}.png", i), std::ios::binary)
            << *codec.encode_png(image);
    }
    EngineRecognizer recognizer(engine);
    library::CaptureIndex index(recognizer);
    if (auto opened = index.open(root / "data"); !opened) {
        fmt::print("index: {}\n", opened.error());
        return;
    }
    auto start = Clock::now();
    auto indexed = index.backfill(folder);
    double seconds = seconds_since(start);
    auto hits = index.search_text("Invoice");
    fmt::print(
        "backfill: {} of {} captures in {:.1f} s: {:.1f} captures per second ({} found by \"Invoice\")\n",
        indexed, captures, seconds, double(indexed) / seconds, hits ? hits->size() : 0);
}

}

int main(int argc, char** argv)
{
    auto codec = platform::make_linux_image_codec();
    auto recognizer = platform::make_linux_text_recognizer();
    ocr::OcrEngine engine(*recognizer);
    if (argc > 1 && std::string_view(argv[1]) == "corpus") {
        auto root = fs::temp_directory_path() / fmt::format("orvane-ocr-figures-{}", ::getpid());
        fs::create_directories(root);
        fs::path kept = argc > 3 ? fs::path(argv[3]) : fs::path();
        if (!kept.empty())
            fs::create_directories(kept);
        corpus_figures(root, argc > 2 ? fs::path(argv[2]) : root / "corpus", *codec, engine, kept);
        fs::remove_all(root);
        return 0;
    }
    if (argc > 1 && std::string_view(argv[1]) == "index") {
        fs::path kept = argc > 2 ? fs::path(argv[2]) : fs::path();
        if (!kept.empty())
            fs::create_directories(kept);
        index_road_figures(*codec, engine, kept);
        return 0;
    }
    int captures = argc > 1 ? std::atoi(argv[1]) : 1000;
    fs::path base = argc > 2 ? fs::path(argv[2]) : fs::temp_directory_path();
    auto root = base / fmt::format("orvane-ocr-figures-{}", ::getpid());
    fs::create_directories(root);
    region_figures(root, *codec, engine);
    index_road_figures(*codec, engine);
    backfill_figures(root, *codec, engine, captures);
    corpus_figures(root, root / "corpus", *codec, engine);
    fs::remove_all(root);
}
