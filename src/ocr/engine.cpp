#include "ocr/engine.h"

#include "base/threads.h"
#include "decode/face.h"
#include "ocr/text_blocks.h"
#include "base/text_cleanup.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <system_error>
#include <thread>

namespace orvane::ocr {

namespace {

    constexpr std::uint32_t enlarge_below_side = 2600;
    constexpr std::uint32_t fallback_max_dimension = 10000;
    constexpr double min_worthwhile_factor = 1.05;
    // A Japanese sentence the English model, asked first, read as Latin
    // ("画像の読み込みの速度が向上し、" as "TH HROMARFORRMALL," in a line at
    // 47) is a line it is unsure of: below this, where its real lines of
    // Latin stand at 80 and above.
    constexpr float unsure_latin_line = 50;
    // The Japanese model alone, reading a line of Latin again, took none
    // the engine had read at this or surer, on the library's captures
    // (desktops of real windows): three in four of the lines it was given.
    constexpr float sure_latin_line = 90;
    // A line whose least sure word stands below this, in a picture holding
    // Japanese, is read again alone: small kanji the block's reading got
    // wrong ("倍" of "約2倍高速" as "合" at 27, "速" as "束" at 51, "第2版"
    // as "2上" at 56, "議事録" as "SiH SF" at 20 and less) stand there,
    // where words read right stand at 60 and above.
    constexpr float doubtful_word = 60;
    // A line without kana or kanji is doubted below this, where the English
    // model's Latin read from a name's kanji stands ("SiH SF" at 20).
    constexpr float doubtful_latin_word = 45;
    // A line of Latin the English model read from a name's kanji ("SiH SF.
    // docx" for "議事録.docx") stands below this, with a doubtful word.
    constexpr float latin_read_from_kanji = 60;
    // A reading again replaces the line's when its doubtful words are this
    // much surer, the line no less sure.
    constexpr float clear_gain = 20;
    // Or, where it reads other kana and kanji than the block did, when the
    // line as a whole is this much surer: read among its block's lines, a
    // line's small kanji come out otherwise with each block the picture is
    // cut into (a terminal's "約2倍高速" as "約2合高速" among six lines and
    // as "約2倍高束" among three, as the threads split it), where read
    // alone from its own rows it comes out right each time, no surer of
    // its least sure glyph (33 either way) but surer as a line (77
    // against 69).
    constexpr float clear_line_gain = 5;
    // Lines of Latin read from kanji are read again at twice the block's
    // enlargement, up to this height: a 12 px name's kanji the Japanese
    // model misreads at twice their size it reads right at four times it,
    // where larger text grows past what the engine finds lines in.
    constexpr std::uint32_t max_line_enlarged_again = 60;

    std::string_view primary_subtag(std::string_view tag) { return tag.substr(0, tag.find_first_of("-_")); }

    // The user's language from the locale variables ("de_DE.UTF-8" -> "de").
    std::string profile_language()
    {
        for (const char* name : { "LC_ALL", "LC_MESSAGES", "LANG" }) {
            const char* value = std::getenv(name);
            if (value && *value && std::string_view(value) != "C" && std::string_view(value) != "POSIX")
                return std::string(primary_subtag(std::string_view(value).substr(0, std::string_view(value).find('.'))));
        }
        return "";
    }

    // The pass reads English: one of its tags is English's ("en", "en-GB").
    bool reads_english(std::string_view tags)
    {
        for (std::size_t at = 0; at <= tags.size();) {
            std::size_t end = std::min(tags.find('+', at), tags.size());
            auto tag = tags.substr(at, end - at);
            if (tag.size() >= 2 && tag.starts_with("en"))
                return true;
            at = end + 1;
        }
        return false;
    }

    std::string joined_tags(const RecognitionPass& pass)
    {
        std::string out;
        for (const auto& tag : pass.tags)
            out += (out.empty() ? "" : "+") + tag;
        return out;
    }

    // Runs job(0) ... job(count - 1) on up to `threads` threads, the calling
    // one among them, and returns when all have run. A thread that cannot
    // be started leaves its share to the others.
    void run_jobs(std::size_t count, unsigned threads, const std::function<void(std::size_t)>& job)
    {
        std::atomic<std::size_t> next { 0 };
        auto work = [&] {
            for (std::size_t i; (i = next.fetch_add(1)) < count;)
                job(i);
        };
        std::vector<std::thread> helpers;
        for (unsigned i = 1; i < threads && i < count; ++i) {
            try {
                helpers.emplace_back([&] {
                    base::name_current_thread("ov-ocr-block");
                    work();
                });
            } catch (const std::system_error&) {
                break;
            }
        }
        work();
        for (auto& helper : helpers)
            helper.join();
    }

    using Lines = std::expected<std::vector<platform::RecognizedLine>, std::string>;

    std::string joined_text(const std::vector<platform::RecognizedLine>& lines)
    {
        std::string out;
        for (const auto& line : lines)
            out += line.text + "\n";
        return out;
    }

    double mean_confidence(const std::vector<platform::RecognizedLine>& lines)
    {
        double sum = 0;
        for (const auto& line : lines)
            sum += line.confidence;
        return lines.empty() ? 0.0 : sum / double(lines.size());
    }

    bool holds_japanese(std::span<const Lines> read)
    {
        return std::ranges::any_of(read, [](const Lines& lines) { return lines && base::holds_kana_or_kanji(joined_text(*lines)); });
    }

    std::string without_spaces(std::string text)
    {
        std::erase(text, ' ');
        return text;
    }

    // The ASCII letters and digits of the text, in order.
    std::string latin_letters(std::string_view text)
    {
        std::string out;
        std::ranges::copy_if(text, std::back_inserter(out), [](char c) {
            return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
        });
        return out;
    }

    // The lines of a reading again as one line: their words joined by
    // spaces, as sure as they are on average and as their least sure word.
    platform::RecognizedLine one_line(const std::vector<platform::RecognizedLine>& lines)
    {
        platform::RecognizedLine out;
        for (const auto& again : lines)
            if (again.text.find_first_not_of(" \t") != std::string::npos) {
                out.text += (out.text.empty() ? "" : " ") + again.text;
                out.weakest_word = std::min(out.weakest_word, again.weakest_word);
                out.weakest_japanese_word = std::min(out.weakest_japanese_word, again.weakest_japanese_word);
            }
        out.confidence = float(mean_confidence(lines));
        return out;
    }

    // A short Japanese word the English model, asked first, reads as
    // confident Latin ("終了" as "RT", a table's "文書" as "x") is lost in a
    // picture that holds Japanese elsewhere. So in such a picture, each
    // block read as one line without kana or kanji (a menu item, a table
    // cell, a settings row) is read again with the pass's later language
    // first, and so is each such line of a block at least half of whose
    // lines hold kana or kanji (a table's column of names), or that the
    // engine is unsure of (a sentence of a paragraph), alone, as the rows
    // it stands on, as `japanese_first` says; a reading is taken when it
    // holds kana or kanji and the engine is surer of it.
    // `read` holds the pass's reading of each
    // block, `read_again` reads block i again with the languages given,
    // or the rows of it a line of its reading stands on when given one.
    // `let_go` runs before a reading that loads the pair in the other
    // order, whose models the reading ahead no longer needs, and after it:
    // a recognition soon after starts with the first order's pair, which
    // it would load beside the other's still held.
    using ReadColumnAgain
        = std::function<Lines(std::size_t, const platform::RecognizedLine*, const std::vector<std::string>&)>;
    void read_lines_again_japanese_first(const RecognitionPass& pass, std::span<Lines> read,
        const ReadColumnAgain& read_again, JapaneseFirst japanese_first, unsigned threads,
        const std::function<void()>& let_go)
    {
        auto latin = [](const platform::RecognizedLine& line) {
            return !base::holds_kana_or_kanji(line.text) && line.text.find_first_not_of(" \t") != std::string::npos;
        };
        if (pass.tags.size() != 2 || !holds_japanese(read))
            return;
        // A block alone (no line given), or one line of it.
        struct Again {
            std::size_t block;
            std::optional<std::size_t> line;
            Lines lines;
        };
        std::vector<Again> jobs;
        for (std::size_t i = 0; i < read.size(); ++i) {
            if (!read[i])
                continue;
            const auto& lines = *read[i];
            auto unsure = [&](const platform::RecognizedLine& line) {
                return japanese_first == JapaneseFirst::english_after || line.confidence < sure_latin_line;
            };
            if (lines.size() == 1 && !base::holds_kana_or_kanji(lines.front().text)) {
                if (unsure(lines.front()))
                    jobs.push_back({ i, std::nullopt, {} });
                continue;
            }
            const auto japanese = std::ranges::count_if(lines, [](const auto& line) { return base::holds_kana_or_kanji(line.text); });
            const bool mostly_japanese = std::size_t(japanese) * 2 >= lines.size();
            for (std::size_t l = 0; l < lines.size(); ++l)
                if (latin(lines[l]) && lines[l].bottom > lines[l].top && unsure(lines[l])
                    && (mostly_japanese || lines[l].confidence < unsure_latin_line))
                    jobs.push_back({ i, l, {} });
        }
        const auto reversed = japanese_first == JapaneseFirst::english_after
            ? std::vector<std::string> { pass.tags[1], pass.tags[0] }
            : std::vector<std::string> { pass.tags[1] };
        const bool other_order = !jobs.empty() && japanese_first == JapaneseFirst::english_after;
        if (other_order)
            let_go();
        run_jobs(jobs.size(), threads, [&](std::size_t j) {
            auto& job = jobs[j];
            job.lines = read_again(job.block, job.line ? &(*read[job.block])[*job.line] : nullptr, reversed);
        });
        if (other_order)
            let_go();
        for (auto& job : jobs) {
            auto& first = read[job.block];
            if (!first)
                continue;
            if (!job.lines) {
                first = std::move(job.lines);
                continue;
            }
            const auto text = joined_text(*job.lines);
            if (!base::holds_kana_or_kanji(text))
                continue;
            if (!job.line) {
                if (mean_confidence(*job.lines) > mean_confidence(*first))
                    first = std::move(*job.lines);
                continue;
            }
            auto& line = (*first)[*job.line];
            if (mean_confidence(*job.lines) > line.confidence) {
                auto again = one_line(*job.lines);
                line.text = std::move(again.text);
                line.confidence = again.confidence;
                line.weakest_word = again.weakest_word;
                line.weakest_japanese_word = again.weakest_japanese_word;
            }
        }
    }

    // Block i's line read again alone, with the languages given, its rows
    // enlarged by the factor given.
    using ReadLineAgain = std::function<Lines(
        std::size_t, const platform::RecognizedLine&, const std::vector<std::string>&, double)>;

    // The confidence of the words of a reading that may be misread: its
    // kana and kanji, or all of a line without them.
    float doubted(const platform::RecognizedLine& line)
    {
        return base::holds_kana_or_kanji(line.text) ? line.weakest_japanese_word : line.weakest_word;
    }

    // In a picture that holds Japanese, a line of kana or kanji one of
    // which is doubtful (below `doubtful_word`) is read again alone with the
    // pass's later language first, at the block's enlargement `factor`:
    // among its lines the Japanese model misread a kanji it reads right
    // alone ("倍" of "約2倍高速" as "合" at 27). So is a line of Latin the
    // English model read from kanji (`latin_read_from_kanji`), of small text,
    // at twice the enlargement: a name's kanji the Japanese model reads
    // right only larger. A reading is taken when it holds more kana and
    // kanji, or as many and the line's Latin letters and digits as they
    // were (the Japanese model, first, read a date's "2024-03-01" beside
    // kanji as "2624-63-61", surer), its doubted words are clearly surer
    // (`clear_gain`) and the line no less sure, or it reads other kana and
    // kanji and the line is clearly surer (`clear_line_gain`): the block's
    // reading of small kanji hangs on the lines it shares the block with,
    // the reading alone on the line's own rows. Lines of kanji are not read
    // again larger: the Japanese model, sure of itself, reads other kanji
    // for the right ones there too ("倍" as "情" at 90). `let_go` runs
    // before it reads in the other order, as in
    // read_lines_again_japanese_first.
    void read_doubtful_lines_again(const RecognitionPass& pass, std::span<Lines> read, const ReadLineAgain& read_again,
        double factor, JapaneseFirst japanese_first, unsigned threads, const std::function<void()>& let_go)
    {
        if (pass.tags.size() != 2 || !holds_japanese(read))
            return;
        struct Again {
            std::size_t block, line;
            platform::RecognizedLine rows; // where it is read
            double factor;
            Lines lines;
        };
        std::vector<Again> jobs;
        for (std::size_t i = 0; i < read.size(); ++i)
            for (std::size_t l = 0; read[i] && l < read[i]->size(); ++l) {
                const auto& lines = *read[i];
                const auto& line = lines[l];
                if (line.bottom <= line.top || line.text.find_first_not_of(" \t") == std::string::npos)
                    continue;
                const bool japanese = base::holds_kana_or_kanji(line.text);
                const bool small = double(line.bottom - line.top) * 2 <= double(max_line_enlarged_again);
                const bool doubtful = japanese
                    ? line.weakest_japanese_word < doubtful_word
                    : (line.weakest_word < doubtful_latin_word && line.confidence < latin_read_from_kanji && small);
                if (!doubtful)
                    continue;
                // The engine's box of a line ends at its glyphs' feet, above
                // an underscore: its rows reach down to the next line.
                auto rows = line;
                const bool below = l + 1 < lines.size() && lines[l + 1].top >= line.bottom;
                rows.bottom = below ? lines[l + 1].top : line.bottom + (line.bottom - line.top) / 4;
                jobs.push_back({ i, l, rows, japanese ? factor : 2 * factor, {} });
            }
        const auto reversed = japanese_first == JapaneseFirst::english_after
            ? std::vector<std::string> { pass.tags[1], pass.tags[0] }
            : std::vector<std::string> { pass.tags[1] };
        if (!jobs.empty() && japanese_first == JapaneseFirst::english_after)
            let_go();
        run_jobs(jobs.size(), threads, [&](std::size_t j) {
            auto& job = jobs[j];
            job.lines = read_again(job.block, job.rows, reversed, job.factor);
        });
        for (auto& job : jobs) {
            auto& first = read[job.block];
            if (!first)
                continue;
            if (!job.lines) {
                first = std::move(job.lines);
                continue;
            }
            auto& line = (*first)[job.line];
            auto again = one_line(*job.lines);
            const auto japanese = base::kana_and_kanji(line.text), japanese_again = base::kana_and_kanji(again.text);
            const bool other_kanji = japanese > 0 && without_spaces(again.text) != without_spaces(line.text);
            const bool taken = japanese_again > 0 && japanese_again >= japanese
                && (japanese_again > japanese || latin_letters(again.text) == latin_letters(line.text))
                && again.confidence >= line.confidence
                && (doubted(again) >= doubted(line) + clear_gain
                    || (other_kanji && again.confidence >= line.confidence + clear_line_gain));
            if (taken) {
                line.text = std::move(again.text);
                line.confidence = again.confidence;
                line.weakest_word = again.weakest_word;
                line.weakest_japanese_word = again.weakest_japanese_word;
            }
        }
    }

    // The lines of a block's columns, side by side: each line joins the row
    // whose middle it overlaps, the columns' words left to right. Lines
    // without a place keep the columns' order.
    std::vector<std::string> rows_of_columns(const std::vector<std::vector<platform::RecognizedLine>>& columns)
    {
        std::vector<std::string> out;
        if (columns.size() == 1) {
            for (const auto& line : columns.front())
                out.push_back(line.text);
            return out;
        }
        struct Placed {
            const platform::RecognizedLine* line;
            std::size_t column;
        };
        std::vector<Placed> placed;
        bool unplaced = false;
        for (std::size_t c = 0; c < columns.size(); ++c)
            for (const auto& line : columns[c]) {
                if (line.text.find_first_not_of(" \t") == std::string::npos)
                    continue;
                unplaced = unplaced || line.bottom <= line.top;
                placed.push_back({ &line, c });
            }
        if (unplaced) {
            for (const auto& one : placed)
                out.push_back(one.line->text);
            return out;
        }
        std::ranges::stable_sort(placed, {}, [](const Placed& p) { return p.line->top + p.line->bottom; });
        struct Row {
            std::uint32_t top, bottom;
            std::vector<Placed> cells;
        };
        std::vector<Row> rows;
        for (const auto& one : placed) {
            const auto middle = (one.line->top + one.line->bottom) / 2;
            Row* row = rows.empty() ? nullptr : &rows.back();
            bool joins = row && middle >= row->top && middle < row->bottom
                && std::ranges::none_of(row->cells, [&](const Placed& p) { return p.column == one.column; });
            if (!joins) {
                rows.push_back({ one.line->top, one.line->bottom, {} });
                row = &rows.back();
            }
            row->cells.push_back(one);
        }
        for (auto& row : rows) {
            std::ranges::stable_sort(row.cells, {}, &Placed::column);
            std::string text;
            for (const auto& cell : row.cells)
                text += (text.empty() ? "" : " ") + cell.line->text;
            out.push_back(std::move(text));
        }
        return out;
    }

}

double enlargement_factor(std::uint32_t width, std::uint32_t height, std::uint32_t max_dimension)
{
    std::uint32_t longest = std::max(width, height);
    double base = longest < enlarge_below_side ? 2.0 : 1.0;
    if (longest == 0)
        return base;
    return std::min(base, std::max(double(max_dimension) / double(longest), 1.0));
}

std::string ocr_result_text(const std::vector<std::string>& lines)
{
    std::string out;
    for (const auto& line : lines) {
        if (!out.empty())
            out.push_back('\n');
        out += line;
    }
    return out;
}

std::string choose_language_run(const std::vector<OcrLanguageRun>& runs)
{
    const OcrLanguageRun* scripted = nullptr;
    std::uint64_t script_count = 0;
    for (const auto& run : runs) {
        auto count = base::dominant_script_count(run.text);
        if (!scripted || count >= script_count) {
            scripted = &run;
            script_count = count;
        }
    }
    if (scripted && script_count >= 4 && script_count * 100 >= scripted->score * 30)
        return scripted->text;
    std::uint64_t best = 0;
    for (const auto& run : runs)
        best = std::max(best, run.score);
    for (const auto& run : runs) {
        if (reads_english(run.tag) && !run.text.empty() && base::is_mostly_latin(run.text) && run.score * 100 >= best * 85)
            return run.text;
    }
    const OcrLanguageRun* top = nullptr;
    for (const auto& run : runs)
        if (!top || run.score >= top->score)
            top = &run;
    return top ? top->text : std::string();
}

OcrEngine::OcrEngine(const platform::TextRecognizer& recognizer)
    : m_recognizer(recognizer)
{
}

std::optional<std::string> OcrEngine::engine_for_language(std::string_view tag) const
{
    auto languages = m_recognizer.languages();
    for (const auto& language : languages)
        if (language.tag == tag)
            return language.tag;
    // A bare language ("en") is read by any of its regional models.
    if (tag.find('-') == std::string_view::npos)
        for (const auto& language : languages)
            if (primary_subtag(language.tag) == tag)
                return language.tag;
    return std::nullopt;
}

std::vector<RecognitionPass> OcrEngine::passes(bool all_languages) const
{
    auto ja = engine_for_language("ja");
    auto en = engine_for_language("en");
    if (!en)
        en = engine_for_language("en-US");
    RecognitionPass together;
    for (const auto& tag : { en, ja })
        if (tag)
            together.tags.push_back(*tag);
    std::vector<RecognitionPass> out;
    if (!all_languages) {
        if (!together.tags.empty())
            out.push_back(std::move(together));
        return out;
    }
    // In the installed order, the pair where the first of the two stands.
    bool placed = false;
    for (const auto& language : m_recognizer.languages()) {
        if (language.tag == ja || language.tag == en) {
            if (!placed)
                out.push_back(together);
            placed = true;
            continue;
        }
        out.push_back({ { language.tag } });
    }
    return out;
}

std::vector<std::expected<std::string, std::string>> OcrEngine::read_passes(InkImage ink, double factor,
    const std::vector<RecognitionPass>& chosen, JapaneseFirst japanese_first, unsigned threads,
    const StopRequested& stop_requested) const
{
    // As many pieces as threads: a region of one long listing is read on
    // all of them, not on one while the others wait.
    const auto blocks = text_pieces(ink, std::max(1u, threads));
    // The cut sees the rules, the engine does not. A block's panes (side
    // by side, between a separator's rules) are read as blocks of their
    // own; a pane's columns (a table's, between its rules) are read alone
    // and put together again row by row. The engine is not shown a list's
    // icons.
    auto bare = without_rules(ink);
    std::vector<pixels::PixelRect> panes;
    for (const auto& block : blocks)
        for (const auto& one : side_by_side_panes(ink, bare, block))
            panes.push_back(one);
    std::vector<std::pair<std::size_t, pixels::PixelRect>> columns;
    for (std::size_t p = 0; p < panes.size(); ++p)
        for (const auto& column : ruled_columns(ink, bare, panes[p]))
            columns.push_back({ p, column });
    bare = without_icons(std::move(bare), panes);
    // Cut, the ink is read no more: the engine is shown the bare ink.
    ink = InkImage {};

    // Rows of the ink (a column, or a line of it), read alone, enlarged by `enlargement`.
    auto read_rows = [&](pixels::PixelRect rows, const std::vector<std::string>& tags, double enlargement) -> Lines {
        if (stop_requested && stop_requested())
            return std::unexpected(std::string("OCR recognition stopped"));
        if (rows.width == 0 || rows.height == 0)
            return std::vector<platform::RecognizedLine> {};
        try {
            // The block goes as its levels alone: the reader holds a quarter
            // of its colour picture.
            return m_recognizer.recognize_grey_lines(block_levels(bare, rows, enlargement), tags, stop_requested);
        } catch (const std::exception& e) {
            return std::unexpected(std::string("OCR recognition failed: ") + e.what());
        }
    };
    // As read_rows, the words of the pass read again only at the reading's finish.
    auto read_first_rows = [&](pixels::PixelRect rows, const std::vector<std::string>& tags)
        -> std::expected<std::unique_ptr<platform::FirstReading>, std::string> {
        if (stop_requested && stop_requested())
            return std::unexpected(std::string("OCR recognition stopped"));
        if (rows.width == 0 || rows.height == 0)
            return std::make_unique<platform::FinishedReading>(std::vector<platform::RecognizedLine> {});
        try {
            return m_recognizer.read_first(block_levels(bare, rows, factor), tags, stop_requested);
        } catch (const std::exception& e) {
            return std::unexpected(std::string("OCR recognition failed: ") + e.what());
        }
    };
    auto finished = [&](platform::FirstReading& reading) -> Lines {
        try {
            return reading.finish(stop_requested);
        } catch (const std::exception& e) {
            return std::unexpected(std::string("OCR recognition failed: ") + e.what());
        }
    };
    // Every pass over every block, each job's lines kept in its place.
    std::vector<Lines> read(chosen.size() * columns.size());
    auto rows_of = [&](std::size_t i) { return columns[i % columns.size()].second; };
    auto tags_of = [&](std::size_t i) -> const std::vector<std::string>& { return chosen[i / columns.size()].tags; };
    if (threads > 1) {
        // Each thread holds a pass's models together while it reads, and
        // the models that read its words again alone would load beside
        // them: every block is read first, and then its words read again,
        // by models loaded in place of the pass's. A region of mixed text
        // peaked at both pairs and both models alone, about 140 MB on two
        // threads.
        std::vector<std::unique_ptr<platform::FirstReading>> first(read.size());
        run_jobs(read.size(), threads, [&](std::size_t i) {
            auto reading = read_first_rows(rows_of(i), tags_of(i));
            if (reading)
                first[i] = std::move(*reading);
            else
                read[i] = std::unexpected(reading.error());
        });
        run_jobs(read.size(), threads, [&](std::size_t i) {
            if (first[i])
                read[i] = finished(*first[i]);
            first[i].reset();
        });
    } else {
        run_jobs(read.size(), 1, [&](std::size_t i) { read[i] = read_rows(rows_of(i), tags_of(i), factor); });
    }
    auto read_column_again = [&](std::size_t c, const platform::RecognizedLine* line, const std::vector<std::string>& tags) {
        const auto& column = columns[c].second;
        return read_rows(line ? block_rows(column, line->top, line->bottom, factor) : column, tags, factor);
    };
    auto read_line_again = [&](std::size_t c, const platform::RecognizedLine& line, const std::vector<std::string>& tags,
                               double enlargement) {
        return read_rows(block_rows(columns[c].second, line.top, line.bottom, factor), tags, enlargement);
    };
    // Every block has had its first reading, its words read again by each
    // model alone with it: the models of these readings are read with no
    // more. Held beside the pair in the other order they would double the
    // recognition's models (a pair is 55 MB on each thread), where their
    // quiet time would let them go only after it. The two readings again
    // share the other order's pair: it goes once both have read.
    bool other_order_loaded = false;
    auto let_go = [&] {
        if (!other_order_loaded)
            m_recognizer.release_idle_models();
        other_order_loaded = true;
    };
    for (std::size_t p = 0; p < chosen.size(); ++p) {
        const auto pass_read = std::span(read).subspan(p * columns.size(), columns.size());
        read_lines_again_japanese_first(
            chosen[p], pass_read, read_column_again, japanese_first, std::max(1u, threads), let_go);
        read_doubtful_lines_again(
            chosen[p], pass_read, read_line_again, factor, japanese_first, std::max(1u, threads), let_go);
    }
    if (other_order_loaded)
        m_recognizer.release_idle_models();

    std::vector<std::expected<std::string, std::string>> texts;
    for (std::size_t p = 0; p < chosen.size(); ++p) {
        std::vector<std::string> lines;
        std::optional<std::string> error;
        for (std::size_t c = 0; c < columns.size() && !error;) {
            std::vector<std::vector<platform::RecognizedLine>> block_read;
            const std::size_t block = columns[c].first;
            for (; c < columns.size() && columns[c].first == block && !error; ++c) {
                const auto& column_lines = read[p * columns.size() + c];
                if (!column_lines)
                    error = column_lines.error();
                else
                    block_read.push_back(*column_lines);
            }
            if (!error)
                for (auto& line : rows_of_columns(block_read))
                    lines.push_back(std::move(line));
        }
        if (error)
            texts.push_back(std::unexpected(*error));
        else
            texts.push_back(ocr_result_text(lines));
    }
    return texts;
}

std::expected<std::string, std::string> OcrEngine::read_profile_language(
    InkImage ink, double factor, unsigned threads) const
{
    auto language = profile_language();
    auto tag = language.empty() ? std::nullopt : engine_for_language(language);
    if (!tag)
        return std::unexpected("no OCR engine: no recognition language is installed for the user's language \""
            + (language.empty() ? std::string("C") : language) + "\"");
    return read_passes(std::move(ink), factor, { RecognitionPass { { *tag } } }, JapaneseFirst::alone, threads, {})
        .front();
}

std::expected<std::string, std::string> OcrEngine::recognize_picture(const pixels::RgbaImage& picture,
    bool all_languages, unsigned threads, const StopRequested& stop_requested) const
{
    return recognize_ink(
        ink_image(picture), enlargement_for(picture.width, picture.height), all_languages, threads, stop_requested);
}

std::expected<std::string, std::string> OcrEngine::recognize_ink(InkImage ink, double factor,
    bool all_languages, unsigned threads, const StopRequested& stop_requested) const
{
    auto chosen = passes(all_languages);
    if (chosen.empty())
        return read_profile_language(std::move(ink), factor, threads);
    // The index's Japanese and English are one pass: its result is the
    // answer. Its reader keeps the pass's models loaded together and each
    // alone, and reads a line again by the Japanese one alone rather than
    // hold the pair a second time, Japanese first (30 MB more).
    if (!all_languages)
        return read_passes(std::move(ink), factor, chosen, JapaneseFirst::alone, threads, stop_requested).front();
    // The region flows' ink may be read once more, in the user's language.
    auto texts = read_passes(ink, factor, chosen, JapaneseFirst::english_after, threads, stop_requested);
    std::vector<OcrLanguageRun> runs;
    for (std::size_t i = 0; i < chosen.size(); ++i) {
        if (!texts[i])
            continue;
        auto score = base::letter_digit_count(*texts[i]);
        runs.push_back({ joined_tags(chosen[i]), std::move(*texts[i]), score });
    }
    if (runs.empty())
        return read_profile_language(std::move(ink), factor, threads);
    return choose_language_run(runs);
}

std::expected<std::string, std::string> OcrEngine::recognize_text(std::span<const std::uint8_t> encoded_image,
    bool all_languages, const StopRequested& stop_requested) const
{
    if (encoded_image.size() > 0xFFFFFFFFull)
        return std::unexpected(std::string("image too large for OCR (4 GiB or more)"));
    auto decoded = decode::decode_image_bytes(encoded_image);
    if (!decoded)
        return std::unexpected(decoded.error());
    return recognize_decoded(std::move(*decoded), all_languages, stop_requested);
}

std::expected<std::string, std::string> OcrEngine::recognize_decoded(
    decode::DecodedImage&& decoded, bool all_languages, const StopRequested& stop_requested) const
{
    // The decoded picture goes before the blocks are read: only its ink
    // (one byte a pixel) is read from.
    const double factor = enlargement_for(decoded.width, decoded.height);
    auto ink = ink_image(decoded);
    decoded = decode::DecodedImage {};
    if (!ink)
        return std::unexpected(ink.error());
    return recognize_ink(std::move(*ink), factor, all_languages, 1, stop_requested);
}

double OcrEngine::enlargement_for(std::uint32_t width, std::uint32_t height) const
{
    std::uint32_t max_dimension = m_recognizer.max_image_dimension();
    if (max_dimension == 0)
        max_dimension = fallback_max_dimension;
    double factor = enlargement_factor(width, height, max_dimension);
    return factor > min_worthwhile_factor ? factor : 1.0;
}

std::vector<std::string> OcrEngine::language_list() const
{
    std::vector<std::string> out;
    for (const auto& language : m_recognizer.languages())
        out.push_back(language.display_name.empty() ? language.tag : language.display_name + " (" + language.tag + ")");
    return out;
}

}
