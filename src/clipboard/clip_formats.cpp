#include "clipboard/clip_formats.h"

#include "json/text.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>

namespace orvane::clipboard {

namespace {

    std::string lower(std::string_view text)
    {
        std::string out(text);
        std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return char(std::tolower(c)); });
        return out;
    }

    bool one_of(std::string_view name, std::initializer_list<std::string_view> names)
    {
        return std::find(names.begin(), names.end(), name) != names.end();
    }

    // Elements whose content is never shown as text.
    bool hidden_element(std::string_view name) { return one_of(name, { "head", "script", "style", "title", "noscript", "template" }); }

    bool block_element(std::string_view name)
    {
        return one_of(name, { "p", "div", "li", "tr", "ul", "ol", "table", "blockquote", "pre", "hr", "section", "article",
                                "header", "footer", "dl", "dt", "dd", "h1", "h2", "h3", "h4", "h5", "h6", "figure", "caption" });
    }

    // The character a reference names, or none for one this does not know.
    std::optional<char32_t> reference(std::string_view body)
    {
        if (body.starts_with('#')) {
            const bool hex = body.size() > 1 && (body[1] == 'x' || body[1] == 'X');
            std::string_view digits = body.substr(hex ? 2 : 1);
            std::uint32_t code = 0;
            auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), code, hex ? 16 : 10);
            if (error != std::errc() || end != digits.data() + digits.size() || digits.empty())
                return std::nullopt;
            if (code == 0 || code > 0x10FFFF || (code >= 0xD800 && code < 0xE000))
                return U'\uFFFD';
            return char32_t(code);
        }
        static constexpr std::array<std::pair<std::string_view, char32_t>, 8> named { {
            { "amp", U'&' }, { "lt", U'<' }, { "gt", U'>' }, { "quot", U'"' }, { "apos", U'\'' },
            // A plain text holds plain spaces.
            { "nbsp", U' ' }, { "ndash", U'\u2013' }, { "mdash", U'\u2014' },
        } };
        for (const auto& [name, code] : named)
            if (body == name)
                return code;
        return std::nullopt;
    }

    class TextOut {
    public:
        void text(std::string_view run, bool keep_spaces)
        {
            for (std::size_t i = 0; i < run.size(); ++i) {
                const char c = run[i];
                if (c == '&') {
                    auto end = run.find(';', i);
                    if (end != std::string_view::npos && end - i <= 10) {
                        if (auto code = reference(run.substr(i + 1, end - i - 1))) {
                            put_space_if_due();
                            json::append_utf8(m_out, *code);
                            i = end;
                            continue;
                        }
                    }
                }
                if (!keep_spaces && (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f')) {
                    m_space = !m_out.empty() && m_out.back() != '\n' && m_out.back() != '\t';
                    continue;
                }
                put_space_if_due();
                m_out += c;
            }
        }
        void line_end()
        {
            trim_trailing_blanks(" \t");
            m_out += '\n';
            m_space = false;
        }
        // A block starts or ends: on a line of its own.
        void block_edge()
        {
            trim_trailing_blanks(" \t");
            if (!m_out.empty() && m_out.back() != '\n')
                m_out += '\n';
            m_space = false;
        }
        void cell_end()
        {
            trim_trailing_blanks();
            m_out += '\t';
            m_space = false;
        }
        std::string finish()
        {
            trim_trailing_blanks();
            while (!m_out.empty() && (m_out.back() == '\n' || m_out.back() == '\t'))
                m_out.pop_back();
            auto first = m_out.find_first_not_of("\n");
            return first == std::string::npos ? std::string() : m_out.substr(first);
        }

    private:
        void put_space_if_due()
        {
            if (m_space)
                m_out += ' ';
            m_space = false;
        }
        void trim_trailing_blanks(std::string_view blanks = " ")
        {
            while (!m_out.empty() && blanks.find(m_out.back()) != std::string_view::npos)
                m_out.pop_back();
        }

        std::string m_out;
        bool m_space = false;
    };

    // The end of the tag opened at `at` ('<'), past its '>'; quoted
    // attribute values may hold '>'.
    std::size_t tag_end(std::string_view markup, std::size_t at)
    {
        char quote = 0;
        for (std::size_t i = at + 1; i < markup.size(); ++i) {
            const char c = markup[i];
            if (quote) {
                if (c == quote)
                    quote = 0;
            } else if (c == '"' || c == '\'') {
                quote = c;
            } else if (c == '>') {
                return i + 1;
            }
        }
        return markup.size();
    }

}

std::string html_to_text(std::string_view markup)
{
    TextOut out;
    int pre_depth = 0;
    std::size_t at = 0;
    while (at < markup.size()) {
        const std::size_t open = markup.find('<', at);
        out.text(markup.substr(at, open == std::string_view::npos ? std::string_view::npos : open - at), pre_depth > 0);
        if (open == std::string_view::npos)
            break;
        if (markup.substr(open).starts_with("<!--")) {
            const auto close = markup.find("-->", open + 4);
            at = close == std::string_view::npos ? markup.size() : close + 3;
            continue;
        }
        const bool closing = open + 1 < markup.size() && markup[open + 1] == '/';
        std::size_t name_start = open + (closing ? 2 : 1), name_end = name_start;
        while (name_end < markup.size() && std::isalnum(static_cast<unsigned char>(markup[name_end])))
            ++name_end;
        if (name_end == name_start) {
            // Not a tag ("a < b", "<!DOCTYPE", "<?xml"): a declaration is
            // dropped, a lone '<' is text.
            if (!closing && open + 1 < markup.size() && (markup[open + 1] == '!' || markup[open + 1] == '?')) {
                at = tag_end(markup, open);
            } else {
                out.text("<", pre_depth > 0);
                at = open + 1;
            }
            continue;
        }
        const std::string name = lower(markup.substr(name_start, name_end - name_start));
        at = tag_end(markup, open);
        if (!closing && hidden_element(name)) {
            // Up to its end tag, whatever lies between.
            std::string tail = "</" + name;
            std::size_t end = at;
            for (;;) {
                end = markup.find('<', end);
                if (end == std::string_view::npos || lower(markup.substr(end, tail.size())) == tail)
                    break;
                ++end;
            }
            at = end == std::string_view::npos ? markup.size() : tag_end(markup, end);
            continue;
        }
        if (name == "br") {
            out.line_end();
        } else if (name == "td" || name == "th") {
            if (closing)
                out.cell_end();
        } else if (block_element(name)) {
            out.block_edge();
            if (name == "pre")
                pre_depth = std::max(0, pre_depth + (closing ? -1 : 1));
        }
    }
    return out.finish();
}

std::optional<std::filesystem::path> file_uri_path(std::string_view uri)
{
    constexpr std::string_view scheme = "file://";
    if (!uri.starts_with(scheme))
        return std::nullopt;
    uri.remove_prefix(scheme.size());
    auto slash = uri.find('/');
    if (slash == std::string_view::npos)
        return std::nullopt;
    std::string_view host = uri.substr(0, slash);
    if (!host.empty() && host != "localhost")
        return std::nullopt;
    std::string path;
    for (std::size_t i = slash; i < uri.size(); ++i) {
        if (uri[i] == '%' && i + 2 < uri.size() && json::hex_digit_value(uri[i + 1]) >= 0 && json::hex_digit_value(uri[i + 2]) >= 0) {
            path += char(json::hex_digit_value(uri[i + 1]) * 16 + json::hex_digit_value(uri[i + 2]));
            i += 2;
        } else {
            path += uri[i];
        }
    }
    return std::filesystem::path(path);
}

std::string file_list_text(const std::vector<std::filesystem::path>& files)
{
    std::string text;
    for (const auto& file : files)
        text += (text.empty() ? "" : "\n") + file.string();
    return text;
}

std::vector<std::filesystem::path> file_list_paths(std::string_view text)
{
    std::vector<std::filesystem::path> out;
    std::size_t start = 0;
    while (start <= text.size()) {
        auto end = std::min(text.find('\n', start), text.size());
        if (end > start)
            out.emplace_back(std::string(text.substr(start, end - start)));
        start = end + 1;
    }
    return out;
}

}
