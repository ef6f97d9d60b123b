#include "platform/linux/word_gaps.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <optional>

namespace orvane::platform {

namespace {
    constexpr std::uint8_t ink_below = 170, faint_ink_below = 200;
}

InkMask::InkMask(const std::uint8_t* pixels, std::uint32_t width, std::uint32_t height, int channels)
    : m_width(width)
    , m_height(height)
    , m_bits(std::size_t(width) * height)
    , m_faint_bits(std::size_t(width) * height)
{
    for (std::size_t i = 0; i < m_bits.size(); ++i) {
        const auto level = pixels[i * std::size_t(channels)];
        m_bits[i] = level < ink_below;
        m_faint_bits[i] = level < faint_ink_below;
    }
}

bool InkMask::inked(int x, int y, Ink ink) const
{
    if (x < 0 || y < 0 || std::uint32_t(x) >= m_width || std::uint32_t(y) >= m_height)
        return false;
    const auto at = std::size_t(y) * m_width + std::size_t(x);
    return ink == Ink::faint ? m_faint_bits[at] : m_bits[at];
}

namespace {

    std::size_t code_points(const std::string& text)
    {
        return std::size_t(std::ranges::count_if(
            text, [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
    }

}

// What an underscore and a space are measured in.
double character_width(const std::vector<SpacedWord>& words)
{
    std::vector<double> widths;
    for (const auto& word : words)
        if (auto count = code_points(word.text); count >= 3 && word.right > word.left)
            widths.push_back(double(word.right - word.left) / double(count));
    if (widths.empty())
        for (const auto& word : words)
            if (auto count = code_points(word.text); count > 0 && word.right > word.left)
                widths.push_back(double(word.right - word.left) / double(count));
    if (widths.empty())
        return 0;
    std::ranges::nth_element(widths, widths.begin() + std::ptrdiff_t(widths.size() / 2));
    return widths[widths.size() / 2];
}

namespace {

    // The rows a gap's ink is looked for in: the line's, and a quarter of
    // it below (an underscore hangs under the lowest letters' box), above
    // the next line.
    int lowest_row(int top, int bottom, int limit)
    {
        return std::min(bottom + (bottom - top) / 4, limit);
    }

    // A connected piece of ink: its box, [left, right) x [top, bottom).
    struct Piece {
        int left = 0, right = 0, top = 0, bottom = 0;
        bool in(int x0, int x1) const { return right > x0 && left < x1; }
    };

    // The pieces of ink (eight neighbours apart) that begin within the
    // window, each cut to its columns but followed down to row `reach`: in
    // a terminal's tight lines the tops of the next line's glyphs stand in
    // the rows under this one, and cut at the window's foot each would look
    // like a thin level stroke.
    std::vector<Piece> pieces(
        const InkMask& ink, int x0, int x1, int y0, int y1, int reach, InkMask::Ink level = InkMask::Ink::full)
    {
        const int width = x1 - x0, height = std::max(y1, reach) - y0;
        std::vector<bool> seen(std::size_t(std::max(0, width)) * std::size_t(std::max(0, height)));
        std::vector<Piece> out;
        std::vector<std::pair<int, int>> stack;
        auto at = [&](int px, int py) { return std::size_t(py - y0) * std::size_t(width) + std::size_t(px - x0); };
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x) {
                if (seen[at(x, y)] || !ink.inked(x, y, level))
                    continue;
                Piece piece { x, x + 1, y, y + 1 };
                seen[at(x, y)] = true;
                stack.push_back({ x, y });
                while (!stack.empty()) {
                    auto [px, py] = stack.back();
                    stack.pop_back();
                    piece = { std::min(piece.left, px), std::max(piece.right, px + 1),
                        std::min(piece.top, py), std::max(piece.bottom, py + 1) };
                    for (int dy = -1; dy <= 1; ++dy)
                        for (int dx = -1; dx <= 1; ++dx) {
                            int nx = px + dx, ny = py + dy;
                            if (nx < x0 || nx >= x1 || ny < y0 || ny >= y0 + height || seen[at(nx, ny)]
                                || !ink.inked(nx, ny, level))
                                continue;
                            seen[at(nx, ny)] = true;
                            stack.push_back({ nx, ny });
                        }
                }
                out.push_back(piece);
            }
        return out;
    }

    // The pieces a gap or a word is looked at for: those that begin in the
    // line's rows or a quarter of it below (an underscore hangs under the
    // lowest letters' box), above the next line's top, followed a line
    // further down.
    std::vector<Piece> pieces_of_line(const InkMask& ink, int x0, int x1, int top, int bottom, int limit,
        InkMask::Ink level = InkMask::Ink::full)
    {
        const int lowest = lowest_row(top, bottom, limit);
        return pieces(ink, x0, x1, top, lowest, lowest + (bottom - top), level);
    }

    // A thin level piece under the baseline (a pixel of blur above it
    // allowed): the bars of "=", the feet of "1" and "L" stand on it.
    bool is_level(const Piece& piece, int top, int bottom, int baseline)
    {
        const int height = bottom - top, thickness = piece.bottom - piece.top;
        return piece.top >= baseline - 1 && thickness <= std::max(3, height / 6)
            && piece.right - piece.left >= 2 * thickness;
    }

    // A piece that begins under the line's baseline and is no level stroke
    // is a glyph of the line below; so is a level one a quarter of the line
    // or more under the baseline, where an underscore never hangs: the top
    // of such a glyph that the block's edge cut off, or that stands in the
    // rows under a terminal's tight line.
    bool of_the_line_below(const Piece& piece, int top, int bottom, int baseline)
    {
        if (piece.top < baseline - 1)
            return false;
        return !is_level(piece, top, bottom, baseline) || piece.top - baseline >= std::max(3, (bottom - top) / 4);
    }

    // The highest bottom of the words of two characters or more with a
    // letter or digit among them: where letters without descenders stand
    // ("==" and "->" stand higher). Below the line's box when there is
    // none, so that no stroke counts.
    int baseline_of(const std::vector<SpacedWord>& words, int bottom)
    {
        auto lettered = [](const std::string& text) {
            return std::ranges::any_of(text, [](char c) {
                return (static_cast<unsigned char>(c) & 0x80) != 0 || std::isalnum(static_cast<unsigned char>(c));
            });
        };
        std::optional<int> highest;
        for (const auto& word : words)
            if (code_points(word.text) >= 2 && lettered(word.text) && word.bottom > 0)
                highest = std::min(highest.value_or(word.bottom), word.bottom);
        return highest.value_or(bottom + 1);
    }

    // The underscores' stroke at a gap, columns [left, right): a thin
    // level piece under the line's baseline that reaches into the gap
    // or lies within half a character of it (the engine may count it to a
    // word's box and still leave it out of the word), and no other ink in
    // the gap but the edges of the letters beside it. None for a gap with
    // anything else in it (a letter the engine left out), with two
    // strokes, or with none. The Japanese model's box of a word after one
    // of kanji may begin a glyph late ("写真_0042.jpg"): a letter in the
    // gap that reaches the next word's box is that word's first, and
    // `right` moves to where it begins.
    std::optional<Piece> low_stroke(
        const InkMask& ink, int left, int& right, int top, int bottom, int baseline, int limit, int cell)
    {
        auto found = pieces_of_line(ink, left - 2 * cell, right + 2 * cell, top, bottom, limit);
        std::erase_if(found, [&](const Piece& piece) { return of_the_line_below(piece, top, bottom, baseline); });
        for (const auto& piece : found) {
            const int middle = (piece.left + piece.right) / 2;
            if (!is_level(piece, top, bottom, baseline) && middle >= left && middle < right
                && piece.right >= right)
                right = std::min(right, piece.left);
        }
        if (right <= left)
            return std::nullopt;
        std::optional<Piece> stroke;
        for (const auto& piece : found) {
            if (is_level(piece, top, bottom, baseline)) {
                if (!piece.in(left - cell / 2, right + cell / 2))
                    continue;
                if (stroke)
                    return std::nullopt;
                stroke = piece;
                continue;
            }
            // A letter beside the gap reaching into it is no matter; one
            // whose middle stands in it is.
            const int middle = (piece.left + piece.right) / 2;
            if (piece.in(left, right) && middle >= left && middle < right)
                return std::nullopt;
        }
        return stroke;
    }

    // The most columns side by side without ink in rows [top, lowest).
    int widest_blank(const InkMask& ink, int left, int right, int top, int lowest)
    {
        int widest = 0, run = 0;
        for (int x = left; x < right; ++x) {
            bool inked = false;
            for (int y = top; y < lowest && !inked; ++y)
                inked = ink.inked(x, y);
            run = inked ? 0 : run + 1;
            widest = std::max(widest, run);
        }
        return widest;
    }

    bool latin_beside(const std::string& before, const std::string& after)
    {
        auto ascii = [](char c) { return (static_cast<unsigned char>(c) & 0x80) == 0; };
        return (!before.empty() && ascii(before.back())) || (!after.empty() && ascii(after.front()));
    }

    bool all_underscores(const std::string& text)
    {
        return !text.empty() && text.find_first_not_of('_') == std::string::npos;
    }

    // The code point of UTF-8 `text` that begins at byte `at`.
    char32_t code_point_at(const std::string& text, std::size_t at)
    {
        const auto lead = static_cast<unsigned char>(text[at]);
        const std::size_t length = lead < 0x80 ? 1 : lead < 0xe0 ? 2 : lead < 0xf0 ? 3 : 4;
        char32_t point = length == 1 ? lead : lead & (0x7f >> length);
        for (std::size_t k = 1; k < length && at + k < text.size(); ++k)
            point = point << 6 | (static_cast<unsigned char>(text[at + k]) & 0x3f);
        return point;
    }

    bool kana_or_kanji(char32_t c)
    {
        return (c >= 0x3040 && c <= 0x30ff) || (c >= 0x3400 && c <= 0x9fff) || (c >= 0xf900 && c <= 0xfaff);
    }

    bool begins_with_kana_or_kanji(const std::string& text)
    {
        return !text.empty() && kana_or_kanji(code_point_at(text, 0));
    }

    bool ends_with_kana_or_kanji(const std::string& text)
    {
        auto at = text.size();
        while (at > 0 && (static_cast<unsigned char>(text[at - 1]) & 0xC0) == 0x80)
            --at;
        return at > 0 && kana_or_kanji(code_point_at(text, at - 1));
    }

    // An underscore beside kana and kanji, whose own low strokes stand
    // under strokes of theirs: a thin level piece in the lowest quarter of
    // the line or under it, its middle between the two words' middles,
    // with no ink above three in four of its columns up to the line's top.
    // It stands wholly within the columns of the two words, whose boxes
    // may take it in, but for those of a word that holds underscores: they
    // are read already. None when there is none or two.
    std::optional<Piece> open_stroke(
        const InkMask& ink, const SpacedWord& a, const SpacedWord& b, int top, int bottom, int limit, int cell)
    {
        const int height = bottom - top;
        const int from = a.text.find('_') == std::string::npos ? a.left : a.right - cell / 2;
        const int to = b.text.find('_') == std::string::npos ? b.right : b.left + cell / 2;
        const int after = (a.left + a.right) / 2, before = (b.left + b.right) / 2;
        if (before - after < 2 || height <= 0)
            return std::nullopt;
        auto open_above = [&](const Piece& piece) {
            int open = 0;
            for (int x = piece.left; x < piece.right; ++x) {
                bool inked = false;
                for (int y = top; y < piece.top - 1 && !inked; ++y)
                    inked = ink.inked(x, y, InkMask::Ink::faint);
                open += inked ? 0 : 1;
            }
            return 4 * open >= 3 * (piece.right - piece.left);
        };
        std::optional<Piece> stroke;
        for (const auto& piece : pieces_of_line(ink, from, to, top, bottom, limit, InkMask::Ink::faint)) {
            const int thickness = piece.bottom - piece.top, wide = piece.right - piece.left;
            const int middle = (piece.left + piece.right) / 2;
            if (piece.left <= from || piece.right >= to || middle < after || middle >= before
                || piece.top < top + 3 * height / 4
                || thickness > std::max(3, height / 6) || wide < 2 * thickness || 4 * wide < height
                || !open_above(piece))
                continue;
            if (stroke)
                return std::nullopt;
            stroke = piece;
        }
        return stroke;
    }

    // As many underscores as the stroke is characters wide, one at least.
    std::string underscores(const Piece& stroke, double width)
    {
        return std::string(std::size_t(std::max(1, int(std::lround(double(stroke.right - stroke.left) / width)))), '_');
    }

    // A dot the engine read after kana or kanji and before a Latin word is
    // a file name's or a version's ("議事録.docx"), where a sentence would
    // end in "。".
    bool dot_after_japanese(const std::vector<SpacedWord>& words, std::size_t at)
    {
        const auto& dot = words[at].text;
        const auto& next = words[at + 1].text;
        if (next.empty() || !std::isalnum(static_cast<unsigned char>(next.front())))
            return false;
        if (dot == ".")
            return at > 0 && ends_with_kana_or_kanji(words[at - 1].text);
        return dot.size() > 1 && dot.ends_with('.') && ends_with_kana_or_kanji(dot.substr(0, dot.size() - 1));
    }

}

std::vector<std::string> word_gaps(
    const std::vector<SpacedWord>& words, int top, int bottom, int limit, const InkMask& ink)
{
    std::vector<std::string> gaps(words.empty() ? 0 : words.size() - 1, " ");
    const double width = character_width(words);
    if (width <= 0 || bottom <= top)
        return gaps;
    // A space is about half a character wide, the blank beside a stroke
    // that touches a letter a side bearing.
    const double space = 0.4 * width;
    const int cell = std::max(1, int(std::lround(width)));
    const int baseline = baseline_of(words, bottom);
    for (std::size_t i = 0; i + 1 < words.size(); ++i) {
        const auto &a = words[i], &b = words[i + 1];
        const int left = a.right;
        int right = b.left;
        const bool joins = a.text.ends_with('_') || b.text.starts_with('_') || all_underscores(a.text)
            || all_underscores(b.text);
        if (right <= left && joins) {
            // Boxes that overlap: a word of underscores the engine drew
            // over its neighbour's.
            gaps[i] = "";
            continue;
        }
        if (dot_after_japanese(words, i) && right - left < 2 * width) {
            gaps[i] = "";
            continue;
        }
        // Kana and kanji are drawn of strokes apart, low level ones among
        // them: between two of them only a stroke with nothing above it
        // between the two glyphs is an underscore, and so beside one where
        // the engine's boxes, which may take in an underscore or overlap
        // the next word's, show none.
        auto open = [&] {
            if (a.text.ends_with('_') || b.text.starts_with('_'))
                return false;
            const auto stroke = open_stroke(ink, a, b, top, bottom, limit, cell);
            if (stroke)
                gaps[i] = underscores(*stroke, width);
            return bool(stroke);
        };
        const bool japanese_beside = ends_with_kana_or_kanji(a.text) || begins_with_kana_or_kanji(b.text);
        if (right <= left || !latin_beside(a.text, b.text)) {
            if (japanese_beside || right <= left)
                open();
            continue;
        }
        auto stroke = low_stroke(ink, left, right, top, bottom, baseline, limit, cell);
        // Drawn on under both words beside it, a stroke is an underline.
        if (stroke && stroke->left <= left - cell && stroke->right >= right + cell)
            continue;
        // Next to a word that ends or begins with an underscore, it is the
        // one read already.
        const bool read_already = stroke
            && ((a.text.ends_with('_') && stroke->left < left + space)
                || (b.text.starts_with('_') && stroke->right > right - space));
        if (stroke && !read_already) {
            // Beside kana and kanji, glyphs of half their width (an
            // underscore, a Latin letter) stand in cells of their own with
            // blank sides as wide as a space of Latin text.
            const double blank = japanese_beside ? width : space;
            gaps[i] = (double(stroke->left - left) >= blank ? " " : "") + underscores(*stroke, width)
                + (double(right - stroke->right) >= blank ? " " : "");
            continue;
        }
        if (japanese_beside && open())
            continue;
        if (joins && double(widest_blank(ink, left, right, top, lowest_row(top, bottom, limit))) < space)
            gaps[i] = "";
    }
    return gaps;
}

namespace {

    // The level pieces of ink within `reach` of `word`'s columns that
    // stand under it, as `under` says, left to right. Underscores drawn at
    // places between pixels meet in a faint column, which a stroke may
    // break at: pieces a third of a character apart or less are one.
    template<class Under>
    std::vector<Piece> level_pieces(const SpacedWord& word, int reach, const Under& under, int top, int bottom,
        int baseline, int limit, int cell, const InkMask& ink)
    {
        auto found = pieces_of_line(ink, word.left - reach, word.right + reach, top, bottom, limit);
        std::erase_if(found, [&](const Piece& piece) {
            return !is_level(piece, top, bottom, baseline) || !under(piece)
                || of_the_line_below(piece, top, bottom, baseline);
        });
        std::ranges::sort(found, {}, &Piece::left);
        std::vector<Piece> strokes;
        for (const auto& piece : found) {
            if (!strokes.empty() && piece.left - strokes.back().right <= cell / 3) {
                auto& last = strokes.back();
                last = { last.left, std::max(last.right, piece.right), std::min(last.top, piece.top),
                    std::max(last.bottom, piece.bottom) };
                continue;
            }
            strokes.push_back(piece);
        }
        return strokes;
    }

    // The columns ink stands in side by side with `piece`'s, in its rows,
    // as far as `from` to `to`.
    Piece along_its_rows(Piece piece, int from, int to, const InkMask& ink)
    {
        auto inked = [&](int x) {
            for (int y = piece.top; y < piece.bottom; ++y)
                if (ink.inked(x, y))
                    return true;
            return false;
        };
        while (piece.left > from && inked(piece.left - 1))
            --piece.left;
        while (piece.right < to && inked(piece.right))
            ++piece.right;
        return piece;
    }

    // The strokes under `word`: those whose middle stands under it. The
    // engine may draw the box of a word of underscores alone round part of
    // its stroke, which then reaches on past it, in its own rows, up to
    // two characters.
    std::vector<Piece> strokes_under(
        const SpacedWord& word, int top, int bottom, int baseline, int limit, int cell, const InkMask& ink)
    {
        auto middle_under = [&](const Piece& piece) {
            const int middle = (piece.left + piece.right) / 2;
            return middle >= word.left && middle < word.right;
        };
        auto strokes = level_pieces(word, cell / 2, middle_under, top, bottom, baseline, limit, cell, ink);
        if (all_underscores(word.text))
            for (auto& stroke : strokes)
                stroke = along_its_rows(stroke, word.left - 2 * cell, word.right + 2 * cell, ink);
        return strokes;
    }

    // `word` with each run of underscores as long as its stroke.
    std::string with_full_underscores(const std::string& text, const std::vector<Piece>& strokes, double width)
    {
        std::string out;
        std::size_t run = 0;
        for (std::size_t at = 0; at < text.size();) {
            if (text[at] != '_') {
                out.push_back(text[at++]);
                continue;
            }
            const auto end = std::min(text.find_first_not_of('_', at), text.size());
            const auto& stroke = strokes[run++];
            const auto wide = std::size_t(std::lround(double(stroke.right - stroke.left) / width));
            out.append(std::max(end - at, wide), '_');
            at = end;
        }
        return out;
    }

    std::size_t underscore_runs(const std::string& text)
    {
        std::size_t runs = 0;
        for (std::size_t at = 0; at < text.size(); ++at)
            runs += text[at] == '_' && (at == 0 || text[at - 1] != '_') ? 1 : 0;
        return runs;
    }

}

std::vector<std::string> full_runs(
    const std::vector<SpacedWord>& words, double width, int top, int bottom, int limit, const InkMask& ink)
{
    std::vector<std::string> out;
    const int cell = std::max(1, int(std::lround(width)));
    const int baseline = baseline_of(words, bottom);
    for (const auto& word : words) {
        out.push_back(word.text);
        if (width <= 0 || bottom <= top || word.right <= word.left)
            continue;
        const auto spans = std::size_t(std::lround(double(word.right - word.left) / width));
        std::string mended = word.text;
        if (word.text.find_first_not_of('=') == std::string::npos)
            mended.resize(std::max(mended.size(), spans), '=');
        else if (const auto runs = underscore_runs(word.text)) {
            const auto strokes = strokes_under(word, top, bottom, baseline, limit, cell, ink);
            if (strokes.size() == runs)
                mended = with_full_underscores(word.text, strokes, width);
        }
        if (code_points(mended) <= spans + 1)
            out.back() = std::move(mended);
    }
    return out;
}


namespace {

    bool name_mark(char c) { return c == '.' || c == '-' || c == '_' || c == '/'; }

    bool column_inked(const InkMask& ink, int x, int top, int bottom)
    {
        for (int y = top; y < bottom; ++y)
            if (ink.inked(x, y))
                return true;
        return false;
    }

    // The widest blank between two glyphs of the word, in rows [top, bottom).
    int widest_letter_gap(const InkMask& ink, const SpacedWord& word, int top, int bottom)
    {
        int widest = 0, run = 0;
        bool after_ink = false;
        for (int x = word.left; x < word.right; ++x) {
            if (!column_inked(ink, x, top, bottom)) {
                ++run;
                continue;
            }
            if (after_ink)
                widest = std::max(widest, run);
            after_ink = true;
            run = 0;
        }
        return widest;
    }

    // The blank between two words' ink; none where their boxes meet.
    int blank_between(const InkMask& ink, const SpacedWord& a, const SpacedWord& b, int top, int bottom)
    {
        return b.left > a.right ? widest_blank(ink, a.right, b.left, top, bottom) : 0;
    }

    // The middle of the blanks between the line's Latin words that meet at
    // no mark of a name: its spaces. None for a line without such a pair.
    std::optional<int> median_space(
        const std::vector<SpacedWord>& words, std::size_t leaving_out, int top, int bottom, const InkMask& ink)
    {
        auto ascii = [](char c) { return (static_cast<unsigned char>(c) & 0x80) == 0; };
        std::vector<int> spaces;
        for (std::size_t i = 0; i + 1 < words.size(); ++i) {
            const auto &a = words[i], &b = words[i + 1];
            if (i == leaving_out || a.text.empty() || b.text.empty() || !ascii(a.text.back())
                || !ascii(b.text.front()) || meet_at_name_mark(a.text, b.text))
                continue;
            spaces.push_back(blank_between(ink, a, b, top, bottom));
        }
        if (spaces.empty())
            return std::nullopt;
        std::ranges::nth_element(spaces, spaces.begin() + std::ptrdiff_t(spaces.size() / 2));
        return spaces[spaces.size() / 2];
    }

}

bool meet_at_name_mark(const std::string& before, const std::string& after)
{
    if (before.empty() || after.empty())
        return false;
    auto alnum = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; };
    const char last = before.back(), first = after.front();
    return (name_mark(last) && alnum(first)) || (alnum(last) && name_mark(first));
}

std::vector<bool> parted_names(
    const std::vector<SpacedWord>& words, double width, int top, int bottom, const InkMask& ink)
{
    std::vector<bool> parted(words.empty() ? 0 : words.size() - 1, false);
    if (bottom <= top || width <= 0)
        return parted;
    // Glyphs drawn at places between pixels, then enlarged, stand a pixel
    // or two nearer or farther.
    const int slack = std::max(1, int(std::lround(width / 8)));
    for (std::size_t i = 0; i + 1 < words.size(); ++i) {
        const auto &a = words[i], &b = words[i + 1];
        if (!meet_at_name_mark(a.text, b.text))
            continue;
        const int gap = blank_between(ink, a, b, top, bottom);
        const int letters
            = std::max(widest_letter_gap(ink, a, top, bottom), widest_letter_gap(ink, b, top, bottom));
        const auto space = median_space(words, i, top, bottom, ink);
        parted[i] = gap <= letters + slack && (space ? 2 * gap < *space : 2 * gap < width);
    }
    return parted;
}

}
