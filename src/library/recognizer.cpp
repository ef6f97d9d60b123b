#include "library/recognizer.h"

#include "base/text_helpers.h"

#include "json/text.h"
#include "library/save_folder.h"

#include <utility>
#include <vector>

namespace orvane::library {

namespace {

    bool is_cjk(char32_t c)
    {
        return (c >= 0x3040 && c <= 0x30FF) || (c >= 0x3400 && c <= 0x4DBF) || (c >= 0x4E00 && c <= 0x9FFF)
            || (c >= 0xF900 && c <= 0xFAFF) || (c >= 0x3000 && c <= 0x303F) || (c >= 0xFF00 && c <= 0xFFEF);
    }

}

std::string collapse_whitespace(std::string_view text)
{
    std::vector<char32_t> chars;
    for (std::size_t at = 0; at < text.size();) {
        auto c = json::decode_utf8(text.substr(at));
        chars.push_back(c.code_point);
        at += c.length;
    }
    std::string out;
    std::size_t i = 0;
    while (i < chars.size() && base::is_white_space(chars[i]))
        ++i;
    std::size_t end = chars.size();
    while (end > i && base::is_white_space(chars[end - 1]))
        --end;
    for (; i < end; ++i) {
        if (!base::is_white_space(chars[i])) {
            json::append_utf8(out, chars[i]);
            continue;
        }
        std::size_t run_end = i;
        while (run_end < end && base::is_white_space(chars[run_end]))
            ++run_end;
        // Both neighbours exist: the ends were trimmed.
        if (!is_cjk(chars[i - 1]) && !is_cjk(chars[run_end]))
            out.push_back(' ');
        i = run_end - 1;
    }
    return out;
}

std::string fix_ocr_polite_ending(std::string_view text)
{
    std::string body = trim_space(text);
    for (auto [wrong, right] : { std::pair<std::string_view, std::string_view> { "で魂", "です。" }, { "ま魂", "ます。" } }) {
        if (body.ends_with(wrong))
            return std::string(body.substr(0, body.size() - wrong.size())) + std::string(right);
    }
    return std::string(text);
}

}
