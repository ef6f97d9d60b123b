#include "base/text_cleanup.h"

#include "base/text_helpers.h"
#include "json/text.h"

#include <unicode/uchar.h>

#include <algorithm>
#include <array>
#include <optional>
#include <vector>

namespace orvane::base {

namespace {

    std::vector<char32_t> code_points(std::string_view text)
    {
        std::vector<char32_t> out;
        for (std::size_t at = 0; at < text.size();) {
            auto c = json::decode_utf8(text.substr(at));
            out.push_back(c.code_point);
            at += c.length;
        }
        return out;
    }

    bool is_letter(char32_t c)
    {
        if (c < 0x80)
            return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
        return u_hasBinaryProperty(UChar32(c), UCHAR_ALPHABETIC);
    }

    bool is_letter_or_digit(char32_t c)
    {
        if (c < 0x80)
            return is_letter(c) || (c >= '0' && c <= '9');
        if (is_letter(c))
            return true;
        auto type = u_charType(UChar32(c));
        return type == U_DECIMAL_DIGIT_NUMBER || type == U_LETTER_NUMBER || type == U_OTHER_NUMBER;
    }

    bool is_latin_letter(char32_t c)
    {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= 0xC0 && c <= 0x24F && is_letter(c));
    }

    // The script groups whose clear majority in a result shows that its
    // language, not English or Japanese, was on the screen.
    int script_group(char32_t c)
    {
        if ((c >= 0x1100 && c <= 0x11FF) || (c >= 0x3130 && c <= 0x318F) || (c >= 0xAC00 && c <= 0xD7A3))
            return 0;
        if (c >= 0x0400 && c <= 0x052F)
            return 1;
        if (c >= 0x0E00 && c <= 0x0E7F)
            return 2;
        if ((c >= 0x0600 && c <= 0x06FF) || (c >= 0x0750 && c <= 0x077F))
            return 3;
        if (c >= 0x0900 && c <= 0x097F)
            return 4;
        if (c >= 0x0370 && c <= 0x03FF)
            return 5;
        if (c >= 0x0590 && c <= 0x05FF)
            return 6;
        return -1;
    }

}

bool is_japanese_char(char32_t c)
{
    return (c >= 0x3040 && c <= 0x30FF) || (c >= 0x3400 && c <= 0x4DBF) || (c >= 0x4E00 && c <= 0x9FFF)
        || (c >= 0xF900 && c <= 0xFAFF) || (c >= 0x3000 && c <= 0x303F) || (c >= 0xFF00 && c <= 0xFFEF);
}

std::string collapse_whitespace(std::string_view text)
{
    auto chars = code_points(text);
    std::string out;
    std::optional<char32_t> last;
    for (std::size_t i = 0; i < chars.size(); ++i) {
        char32_t c = chars[i];
        if (!base::is_white_space(c)) {
            json::append_utf8(out, c);
            last = c;
            continue;
        }
        auto next = std::find_if(chars.begin() + std::ptrdiff_t(i) + 1, chars.end(),
            [](char32_t n) { return !base::is_white_space(n); });
        bool next_japanese = next != chars.end() && is_japanese_char(*next);
        if ((last && is_japanese_char(*last)) || next_japanese || !last || *last == U' ')
            continue;
        out.push_back(' ');
        last = U' ';
    }
    return std::string(base::trim_white_space(out));
}

std::string repair_sentence_ending(std::string_view line)
{
    std::string_view body = line;
    while (!body.empty()) {
        // Trailing white space is at most three bytes a character; find the
        // start of the last character and test it.
        std::size_t start = body.size() - 1;
        while (start > 0 && (static_cast<unsigned char>(body[start]) & 0xC0) == 0x80)
            --start;
        if (!base::is_white_space(json::decode_utf8(body.substr(start)).code_point))
            break;
        body = body.substr(0, start);
    }
    if (body.size() >= 6) {
        for (auto [wrong, right] :
            { std::pair<std::string_view, std::string_view> { "で魂", "です。" }, { "ま魂", "ます。" } })
            if (body.ends_with(wrong))
                return std::string(body.substr(0, body.size() - wrong.size())) + std::string(right);
    }
    return std::string(line);
}

namespace {

    bool is_upper(char c)
    {
        return c >= 'A' && c <= 'Z';
    }
    bool is_lower(char c)
    {
        return c >= 'a' && c <= 'z';
    }
    bool is_digit(char c)
    {
        return c >= '0' && c <= '9';
    }
    bool is_alnum(char c)
    {
        return is_upper(c) || is_lower(c) || is_digit(c);
    }
    bool ends_token(std::string_view line, std::size_t at)
    {
        return at >= line.size() || line[at] == ' ' || line[at] == '"';
    }

    // An option such as "-Wall", "-o" or "--out" stands in the line.
    bool holds_option(std::string_view line, std::size_t other_than)
    {
        for (std::size_t at = 0; (at = line.find('-', at)) != std::string_view::npos; ++at) {
            if (at == other_than || (at > 0 && line[at - 1] != ' '))
                continue;
            std::size_t name = at + 1 < line.size() && line[at + 1] == '-' ? at + 2 : at + 1;
            if (name < line.size() && (is_lower(line[name]) || is_upper(line[name])))
                return true;
        }
        return false;
    }

    // The extension of the file name that ends at `end` (exclusive), from
    // just after its last dot: one to five letters and digits after a name.
    std::optional<std::pair<std::size_t, std::size_t>> extension_before(
        std::string_view line, std::size_t end)
    {
        std::size_t start = end;
        while (start > 0 && is_alnum(line[start - 1]))
            --start;
        if (start == end || end - start > 5 || start < 2 || line[start - 1] != '.'
            || !is_alnum(line[start - 2]))
            return std::nullopt;
        return std::pair { start, end };
    }

}

namespace {

    bool is_name_char(char c)
    {
        return is_alnum(c) || c == '_';
    }

    // The length of the shell variable name that starts at `at`: a letter
    // or underscore, then letters, digits and underscores; 0 when none does.
    std::size_t name_length(std::string_view text, std::size_t at)
    {
        if (at >= text.size() || is_digit(text[at]) || !is_name_char(text[at]))
            return 0;
        std::size_t end = at;
        while (end < text.size() && is_name_char(text[end]))
            ++end;
        return end - at;
    }

    // The shell variables the text names beyond doubt: assigned ("OUT=",
    // "export OUT=") or expanded in braces ("${OUT", "${OUT:-x}"), where the
    // engine reads the "$" right, and expanded bare ("$OUT").
    std::vector<std::string_view> shell_variables(std::string_view text)
    {
        std::vector<std::string_view> names;
        auto add = [&](std::size_t at) {
            const auto length = name_length(text, at);
            if (length >= 2 && std::ranges::find(names, text.substr(at, length)) == names.end())
                names.push_back(text.substr(at, length));
        };
        for (std::size_t at = 0; at < text.size(); ++at) {
            if (text[at] == '$')
                add(text.substr(at + 1).starts_with('{') ? at + 2 : at + 1);
            const bool starts = at == 0 || !is_name_char(text[at - 1]);
            const auto length = starts ? name_length(text, at) : 0;
            if (length > 0 && at + length < text.size() && text[at + length] == '='
                && (at + length + 1 >= text.size() || text[at + length + 1] != '='))
                add(at);
        }
        return names;
    }

    // The engine reads the "$" of a bare expansion as an "S" ("$OUT" as
    // "SOUT"), while the same variable's assignment or braced expansion
    // elsewhere in the text reads right: an "S" that opens a word and is
    // followed by exactly such a name is the "$". A name that itself
    // begins with "S" and stands so is left alone, and so is an "S" before
    // a lower-case letter, the capital of a word ("Select" beside a
    // keyword argument "elect=").
    void repair_dollars(std::string& line, const std::vector<std::string_view>& variables)
    {
        for (std::size_t at = 0; at + 1 < line.size(); ++at) {
            if (line[at] != 'S' || (at > 0 && is_name_char(line[at - 1])) || is_lower(line[at + 1]))
                continue;
            const auto name = std::string_view(line).substr(at + 1, name_length(line, at + 1));
            const auto whole = std::string_view(line).substr(at, name.size() + 1);
            if (!name.empty() && std::ranges::find(variables, name) != variables.end()
                && std::ranges::find(variables, whole) == variables.end())
                line[at] = '$';
        }
    }

    std::string repair_identifiers_of_line(std::string_view line, const std::vector<std::string_view>& variables)
    {
        std::string out(line);
        repair_dollars(out, variables);
        for (std::size_t at = 0; at + 2 < out.size(); ++at)
            if (out[at] == '$' && out[at + 1] == '0' && is_upper(out[at + 2]))
                out[at + 1] = 'O';
        for (std::size_t at = 0; at + 1 < out.size(); ++at) {
            const bool starts = at == 0 || out[at - 1] == ' ';
            if (!starts || out[at] != '-' || out[at + 1] != '0')
                continue;
            const std::size_t after = at + 2;
            const bool level = ends_token(out, after)
                || (is_digit(out[after]) && out[after] <= '3' && ends_token(out, after + 1));
            if (level && holds_option(out, at))
                out[at + 1] = 'O';
        }
        for (std::size_t end = 1; end <= out.size(); ++end) {
            if (end < out.size() && is_alnum(out[end]))
                continue;
            auto extension = extension_before(out, end);
            if (!extension)
                continue;
            auto [from, to] = *extension;
            auto letters = std::string_view(out).substr(from, to - from);
            const bool only_i_upper
                = std::ranges::none_of(letters, [](char c) { return is_upper(c) && c != 'I'; });
            if (only_i_upper && std::ranges::any_of(letters, is_lower)
                && letters.find('I') != std::string_view::npos)
                std::ranges::replace(
                    out.begin() + std::ptrdiff_t(from), out.begin() + std::ptrdiff_t(to), 'I', 'l');
        }
        return out;
    }

}

std::string repair_identifiers(std::string_view text)
{
    const auto variables = shell_variables(text);
    std::string out;
    for (std::size_t at = 0; at <= text.size();) {
        const std::size_t end = std::min(text.find('\n', at), text.size());
        out += repair_identifiers_of_line(text.substr(at, end - at), variables);
        if (end < text.size())
            out.push_back('\n');
        at = end + 1;
    }
    return out;
}

std::string clean_ocr_lines(std::string_view text)
{
    std::string out;
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t end = text.find('\n', at);
        std::string_view line
            = text.substr(at, end == std::string_view::npos ? std::string_view::npos : end - at);
        at = end == std::string_view::npos ? text.size() : end + 1;
        if (end != std::string_view::npos && line.ends_with('\r'))
            line.remove_suffix(1);
        auto cleaned = repair_sentence_ending(collapse_whitespace(line));
        if (cleaned.empty())
            continue;
        if (!out.empty())
            out.push_back('\n');
        out += cleaned;
    }
    // The identifiers last, over all the lines: a variable's name on one
    // mends its expansion on another.
    return repair_identifiers(out);
}

std::size_t kana_and_kanji(std::string_view text)
{
    return std::size_t(std::ranges::count_if(code_points(text), [](char32_t c) {
        return (c >= 0x3040 && c <= 0x30FF) || (c >= 0x3400 && c <= 0x4DBF) || (c >= 0x4E00 && c <= 0x9FFF)
            || (c >= 0xF900 && c <= 0xFAFF);
    }));
}

bool holds_kana_or_kanji(std::string_view text) { return kana_and_kanji(text) > 0; }

bool is_mostly_japanese(std::string_view text)
{
    std::uint64_t japanese = 0, total = 0;
    for (char32_t c : code_points(text)) {
        if (is_japanese_char(c)) {
            ++japanese;
            ++total;
        } else if (is_letter_or_digit(c)) {
            ++total;
        }
    }
    return total != 0 && float(japanese) / float(total) >= 0.15f;
}

std::uint64_t dominant_script_count(std::string_view text)
{
    std::array<std::uint64_t, 7> counts {};
    for (char32_t c : code_points(text))
        if (int group = script_group(c); group >= 0)
            ++counts[std::size_t(group)];
    return *std::max_element(counts.begin(), counts.end());
}

std::uint64_t letter_digit_count(std::string_view text)
{
    auto chars = code_points(text);
    return std::uint64_t(std::count_if(chars.begin(), chars.end(), is_letter_or_digit));
}

bool is_mostly_latin(std::string_view text)
{
    std::uint64_t letters = 0, latin = 0;
    for (char32_t c : code_points(text)) {
        if (!is_letter(c))
            continue;
        ++letters;
        latin += is_latin_letter(c) ? 1 : 0;
    }
    return letters > 0 && latin * 100 >= letters * 60;
}

std::uint64_t code_point_count(std::string_view text)
{
    return code_points(text).size();
}

}
