#pragma once

// Screen-like pictures of text with the text they show: menus, dialogs,
// terminals, code, tables and settings lists drawn as desktop toolkits draw
// them (UI fonts at 9 to 16 px, light, dark and coloured themes, with and
// without anti-aliasing), in English, Japanese and the two mixed, and a whole
// 1920 × 1080 screen of side-by-side panels. The recognition tests draw a few
// small ones; the recognition benchmark reads the whole corpus.

#include "pixels/rgba_image.h"
#include "text_fixtures.h"

#include <pango/pangocairo.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace orvane::ocr::testing {

struct Rgb {
    std::uint8_t r = 0, g = 0, b = 0;
};

struct Palette {
    std::string name;
    Rgb background; // the window's
    Rgb text;
    Rgb muted; // shortcuts, line numbers, comments
    Rgb border;
    Rgb accent; // title bars, table headers, the selected row
    Rgb accent_text;
    Rgb keyword, string; // code
};

inline const std::vector<Palette>& palettes()
{
    static const std::vector<Palette> all = {
        { "light", { 0xff, 0xff, 0xff }, { 0x20, 0x21, 0x24 }, { 0x70, 0x75, 0x7a }, { 0xc8, 0xcc, 0xd0 },
            { 0x1a, 0x73, 0xe8 }, { 0xff, 0xff, 0xff }, { 0x7b, 0x1f, 0xa2 }, { 0xb0, 0x3a, 0x2e } },
        { "dark", { 0x20, 0x21, 0x24 }, { 0xe8, 0xea, 0xed }, { 0x9a, 0xa0, 0xa6 }, { 0x44, 0x47, 0x4c },
            { 0x3c, 0x40, 0x43 }, { 0xff, 0xff, 0xff }, { 0xc5, 0x86, 0xc0 }, { 0xce, 0x91, 0x78 } },
        { "coloured", { 0x0b, 0x3d, 0x6e }, { 0xf1, 0xf5, 0xf9 }, { 0xa9, 0xc4, 0xde }, { 0x2a, 0x5d, 0x8f },
            { 0xff, 0xb3, 0x00 }, { 0x1c, 0x1c, 0x1c }, { 0x80, 0xde, 0xea }, { 0xff, 0xd5, 0x4f } },
    };
    return all;
}

struct Face {
    std::string family; // a fontconfig family list: "Lato, IPAGothic"
    int pixel_size = 12;
    bool antialias = true;
    bool bold = false;
};

// A cairo picture that text and boxes are drawn on.
class Canvas {
public:
    Canvas(int width, int height, Rgb background)
        : m_surface(cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height))
        , m_cr(cairo_create(m_surface))
    {
        fill(0, 0, width, height, background);
    }
    ~Canvas()
    {
        cairo_destroy(m_cr);
        cairo_surface_destroy(m_surface);
    }
    Canvas(const Canvas&) = delete;
    Canvas& operator=(const Canvas&) = delete;

    void fill(int x, int y, int width, int height, Rgb colour)
    {
        set_colour(colour);
        cairo_rectangle(m_cr, x, y, width, height);
        cairo_fill(m_cr);
    }

    // A one-pixel outline inside the rectangle.
    void frame(int x, int y, int width, int height, Rgb colour)
    {
        fill(x, y, width, 1, colour);
        fill(x, y + height - 1, width, 1, colour);
        fill(x, y, 1, height, colour);
        fill(x + width - 1, y, 1, height, colour);
    }

    // Draws `text` with its top-left corner at x, y; answers its width.
    int text(int x, int y, const std::string& text, const Face& face, Rgb colour)
    {
        PangoLayout* layout = make_layout(m_cr, text, face);
        int width = 0, height = 0;
        pango_layout_get_pixel_size(layout, &width, &height);
        set_colour(colour);
        cairo_move_to(m_cr, x, y);
        pango_cairo_show_layout(m_cr, layout);
        g_object_unref(layout);
        return width;
    }

    // The width and height `text` takes in `face`.
    static std::pair<int, int> measure(const std::string& text, const Face& face)
    {
        cairo_surface_t* probe = cairo_image_surface_create(CAIRO_FORMAT_RGB24, 1, 1);
        cairo_t* cr = cairo_create(probe);
        PangoLayout* layout = make_layout(cr, text, face);
        int width = 0, height = 0;
        pango_layout_get_pixel_size(layout, &width, &height);
        g_object_unref(layout);
        cairo_destroy(cr);
        cairo_surface_destroy(probe);
        return { width, height };
    }

    pixels::RgbaImage image() { return surface_pixels(m_surface); }

private:
    void set_colour(Rgb c) { cairo_set_source_rgb(m_cr, c.r / 255.0, c.g / 255.0, c.b / 255.0); }

    static PangoLayout* make_layout(cairo_t* cr, const std::string& text, const Face& face)
    {
        PangoLayout* layout = pango_cairo_create_layout(cr);
        cairo_font_options_t* options = cairo_font_options_create();
        cairo_font_options_set_antialias(options, face.antialias ? CAIRO_ANTIALIAS_GRAY : CAIRO_ANTIALIAS_NONE);
        cairo_font_options_set_hint_style(options, face.antialias ? CAIRO_HINT_STYLE_SLIGHT : CAIRO_HINT_STYLE_FULL);
        pango_cairo_context_set_font_options(pango_layout_get_context(layout), options);
        cairo_font_options_destroy(options);
        pango_layout_context_changed(layout);
        PangoFontDescription* font = pango_font_description_from_string(face.family.c_str());
        pango_font_description_set_absolute_size(font, face.pixel_size * PANGO_SCALE);
        if (face.bold)
            pango_font_description_set_weight(font, PANGO_WEIGHT_BOLD);
        pango_layout_set_font_description(layout, font);
        pango_font_description_free(font);
        pango_layout_set_text(layout, text.c_str(), -1);
        return layout;
    }

    cairo_surface_t* m_surface;
    cairo_t* m_cr;
};

enum class Script {
    english,
    japanese,
    mixed, // Japanese with Latin words, shortcuts or names in the same lines
};

inline const char* script_name(Script script)
{
    return script == Script::english ? "English" : script == Script::japanese ? "Japanese" : "mixed";
}

struct ScreenSample {
    std::string name;
    Script script = Script::english;
    std::string text; // what a reader sees, in reading order, lines joined by "\n"
    pixels::RgbaImage image;
};

// One widget's drawing: what it shows and where.
struct Drawn {
    int width = 0, height = 0;
    std::vector<std::string> lines;
};

namespace widgets {

    struct MenuItem {
        std::string label, shortcut; // "" shortcut: none; "-" label: a separator
    };

    // A drop-down menu: labels on the left, shortcuts right-aligned in the
    // muted colour, separators, the third item selected.
    inline Drawn menu(Canvas* canvas, int x, int y, const std::vector<MenuItem>& items, const Face& face, const Palette& p)
    {
        const int row = face.pixel_size * 2, pad = face.pixel_size;
        int label_width = 0, shortcut_width = 0;
        for (const auto& item : items) {
            label_width = std::max(label_width, Canvas::measure(item.label, face).first);
            shortcut_width = std::max(shortcut_width, Canvas::measure(item.shortcut, face).first);
        }
        Drawn out;
        out.width = pad + label_width + 3 * pad + shortcut_width + pad;
        int at = pad / 2;
        for (const auto& item : items)
            at += item.label == "-" ? pad / 2 + 1 : row;
        out.height = at + pad / 2;
        if (canvas) {
            canvas->fill(x, y, out.width, out.height, p.background);
            canvas->frame(x, y, out.width, out.height, p.border);
        }
        at = pad / 2;
        int index = 0;
        for (const auto& item : items) {
            if (item.label == "-") {
                if (canvas)
                    canvas->fill(x + 1, y + at + pad / 4, out.width - 2, 1, p.border);
                at += pad / 2 + 1;
                continue;
            }
            bool selected = index++ == 2;
            if (canvas) {
                if (selected)
                    canvas->fill(x + 1, y + at, out.width - 2, row, p.accent);
                int text_y = y + at + (row - Canvas::measure(item.label, face).second) / 2;
                canvas->text(x + pad, text_y, item.label, face, selected ? p.accent_text : p.text);
                int w = Canvas::measure(item.shortcut, face).first;
                canvas->text(x + out.width - pad - w, text_y, item.shortcut, face, selected ? p.accent_text : p.muted);
            }
            out.lines.push_back(item.shortcut.empty() ? item.label : item.label + " " + item.shortcut);
            at += row;
        }
        return out;
    }

    // A dialog: a title bar, the message's lines, a check box and its label,
    // the buttons right-aligned at the bottom.
    inline Drawn dialog(Canvas* canvas, int x, int y, const std::string& title, const std::vector<std::string>& message,
        const std::string& check, const std::vector<std::string>& buttons, const Face& face, const Palette& p)
    {
        const int pad = face.pixel_size, line = face.pixel_size * 3 / 2 + 2;
        const Face title_face { face.family, face.pixel_size, face.antialias, true };
        int width = Canvas::measure(title, title_face).first + 2 * pad;
        for (const auto& m : message)
            width = std::max(width, Canvas::measure(m, face).first + 2 * pad);
        int buttons_width = 0;
        for (const auto& b : buttons)
            buttons_width += Canvas::measure(b, face).first + 2 * pad + pad / 2;
        width = std::max(width, buttons_width + 2 * pad);
        width = std::max(width, Canvas::measure(check, face).first + 3 * pad + 2 * pad);
        const int title_height = face.pixel_size * 2 + 4;
        const int button_height = face.pixel_size * 2;
        Drawn out { width, title_height + pad + int(message.size()) * line + pad + line + pad + button_height + pad, {} };
        out.lines.push_back(title);
        for (const auto& m : message)
            out.lines.push_back(m);
        out.lines.push_back(check);
        std::string button_line;
        for (const auto& b : buttons)
            button_line += (button_line.empty() ? "" : " ") + b;
        out.lines.push_back(button_line);
        if (!canvas)
            return out;
        canvas->fill(x, y, out.width, out.height, p.background);
        canvas->frame(x, y, out.width, out.height, p.border);
        canvas->fill(x, y, out.width, title_height, p.accent);
        canvas->text(x + pad, y + (title_height - Canvas::measure(title, title_face).second) / 2, title, title_face,
            p.accent_text);
        int at = y + title_height + pad;
        for (const auto& m : message) {
            canvas->text(x + pad, at, m, face, p.text);
            at += line;
        }
        at += pad;
        const int box = face.pixel_size;
        canvas->frame(x + pad, at + 2, box, box, p.muted);
        canvas->text(x + pad + box + pad / 2, at, check, face, p.text);
        at += line + pad;
        int bx = x + out.width - pad;
        for (auto b = buttons.rbegin(); b != buttons.rend(); ++b) {
            auto [w, h] = Canvas::measure(*b, face);
            int button_width = w + 2 * pad;
            bx -= button_width;
            bool primary = b == buttons.rbegin();
            canvas->fill(bx, at, button_width, button_height, primary ? p.accent : p.background);
            canvas->frame(bx, at, button_width, button_height, p.border);
            canvas->text(bx + pad, at + (button_height - h) / 2, *b, face, primary ? p.accent_text : p.text);
            bx -= pad / 2;
        }
        return out;
    }

    struct Span {
        std::string text;
        int colour = 0; // 0 text, 1 muted, 2 keyword, 3 string, 4 accent
    };
    using SpanLine = std::vector<Span>;

    inline Rgb span_colour(const Palette& p, int colour)
    {
        switch (colour) {
        case 1: return p.muted;
        case 2: return p.keyword;
        case 3: return p.string;
        case 4: return p.accent;
        default: return p.text;
        }
    }

    // Lines of coloured runs in one face, as a terminal or a code editor
    // shows them; `gutter` numbers the lines in the muted colour.
    inline Drawn text_panel(
        Canvas* canvas, int x, int y, const std::vector<SpanLine>& lines, bool gutter, const Face& face, const Palette& p)
    {
        const int pad = face.pixel_size, line = face.pixel_size * 3 / 2;
        const int gutter_width = gutter ? Canvas::measure("00", face).first + pad : 0;
        int width = 0;
        Drawn out;
        for (std::size_t i = 0; i < lines.size(); ++i) {
            std::string whole;
            for (const auto& span : lines[i])
                whole += span.text;
            width = std::max(width, Canvas::measure(whole, face).first);
            std::string number = std::to_string(i + 1);
            // Leading spaces of an indented line are no text a reader copies.
            auto first = whole.find_first_not_of(' ');
            std::string shown = first == std::string::npos ? "" : whole.substr(first);
            if (!shown.empty() || gutter)
                out.lines.push_back(gutter ? (shown.empty() ? number : number + " " + shown) : shown);
        }
        out.width = pad + gutter_width + width + pad;
        out.height = pad + int(lines.size()) * line + pad;
        if (!canvas)
            return out;
        canvas->fill(x, y, out.width, out.height, p.background);
        int at = y + pad;
        for (std::size_t i = 0; i < lines.size(); ++i) {
            int cx = x + pad;
            if (gutter) {
                std::string number = std::to_string(i + 1);
                canvas->text(cx + Canvas::measure("00", face).first - Canvas::measure(number, face).first, at, number,
                    face, p.muted);
                cx += gutter_width;
            }
            std::string before;
            for (const auto& span : lines[i]) {
                // Runs are placed by the width of the line so far, so that
                // kerning and a monospace grid come out as one layout would.
                int start = cx + Canvas::measure(before, face).first;
                canvas->text(start, at, span.text, face, span_colour(p, span.colour));
                before += span.text;
            }
            at += line;
        }
        return out;
    }

    // A table: a header row in the accent colour, rows in alternate shades,
    // one-pixel rules between cells.
    inline Drawn table(
        Canvas* canvas, int x, int y, const std::vector<std::vector<std::string>>& rows, const Face& face, const Palette& p)
    {
        const int pad = face.pixel_size * 2 / 3 + 2, row = face.pixel_size * 2;
        std::vector<int> widths(rows.front().size());
        for (const auto& r : rows)
            for (std::size_t c = 0; c < r.size(); ++c)
                widths[c] = std::max(widths[c], Canvas::measure(r[c], face).first + 2 * pad);
        Drawn out;
        for (int w : widths)
            out.width += w;
        out.width += 1;
        out.height = int(rows.size()) * row + 1;
        for (const auto& r : rows) {
            std::string joined;
            for (const auto& cell : r)
                joined += (joined.empty() ? "" : " ") + cell;
            out.lines.push_back(joined);
        }
        if (!canvas)
            return out;
        canvas->fill(x, y, out.width, out.height, p.background);
        const Face header { face.family, face.pixel_size, face.antialias, true };
        for (std::size_t r = 0; r < rows.size(); ++r) {
            int ry = y + int(r) * row;
            if (r == 0)
                canvas->fill(x, ry, out.width, row, p.accent);
            int cx = x;
            for (std::size_t c = 0; c < rows[r].size(); ++c) {
                const Face& f = r == 0 ? header : face;
                int h = Canvas::measure(rows[r][c], f).second;
                canvas->text(cx + pad, ry + (row - h) / 2, rows[r][c], f, r == 0 ? p.accent_text : p.text);
                canvas->fill(cx, ry, 1, row, p.border);
                cx += widths[c];
            }
            canvas->fill(cx, ry, 1, row, p.border);
            canvas->fill(x, ry, out.width, 1, p.border);
        }
        canvas->fill(x, y + out.height - 1, out.width, 1, p.border);
        return out;
    }

    // A settings list: a label on the left of each row, its value or state
    // on the right, rules between rows.
    inline Drawn settings(Canvas* canvas, int x, int y, const std::vector<std::pair<std::string, std::string>>& rows,
        const Face& face, const Palette& p)
    {
        const int pad = face.pixel_size, row = face.pixel_size * 5 / 2;
        int label = 0, value = 0;
        for (const auto& [l, v] : rows) {
            label = std::max(label, Canvas::measure(l, face).first);
            value = std::max(value, Canvas::measure(v, face).first);
        }
        Drawn out { pad + label + 4 * pad + value + pad, int(rows.size()) * row, {} };
        for (const auto& [l, v] : rows)
            out.lines.push_back(v.empty() ? l : l + " " + v);
        if (!canvas)
            return out;
        canvas->fill(x, y, out.width, out.height, p.background);
        for (std::size_t r = 0; r < rows.size(); ++r) {
            int ry = y + int(r) * row;
            int h = Canvas::measure(rows[r].first, face).second;
            canvas->text(x + pad, ry + (row - h) / 2, rows[r].first, face, p.text);
            int w = Canvas::measure(rows[r].second, face).first;
            canvas->text(x + out.width - pad - w, ry + (row - h) / 2, rows[r].second, face, p.muted);
            if (r + 1 < rows.size())
                canvas->fill(x + pad / 2, ry + row - 1, out.width - pad, 1, p.border);
        }
        return out;
    }

}

// A terminal's prompt stands out in green on every theme.
inline Palette terminal_palette(const Palette& p)
{
    Palette shell = p;
    shell.accent = p.name == "light" ? Rgb { 0x2e, 0x7d, 0x32 } : p.name == "dark" ? Rgb { 0x8a, 0xe2, 0x34 } : Rgb { 0xb9, 0xf6, 0xca };
    return shell;
}

// A widget drawn alone on a canvas of its size and a margin of its
// background, as a region selected around it holds it.
template<class Draw>
ScreenSample sample_of(std::string name, Script script, const Palette& palette, int margin, Draw draw)
{
    Drawn size = draw(nullptr, 0, 0);
    Canvas canvas(size.width + 2 * margin, size.height + 2 * margin, palette.background);
    Drawn drawn = draw(&canvas, margin, margin);
    std::string text;
    for (const auto& line : drawn.lines)
        text += (text.empty() ? "" : "\n") + line;
    return { std::move(name), script, std::move(text), canvas.image() };
}

namespace content {

    using widgets::MenuItem;
    using widgets::Span;
    using widgets::SpanLine;

    inline std::vector<MenuItem> english_menu()
    {
        return { { "New Window", "Ctrl+N" }, { "Open File…", "Ctrl+O" }, { "-", "" }, { "Save", "Ctrl+S" },
            { "Save As…", "Shift+Ctrl+S" }, { "Export as PDF", "" }, { "-", "" }, { "Print…", "Ctrl+P" },
            { "Close Tab", "Ctrl+W" }, { "Quit", "Ctrl+Q" } };
    }
    inline std::vector<MenuItem> japanese_menu()
    {
        return { { "新しいウィンドウ", "Ctrl+N" }, { "ファイルを開く…", "Ctrl+O" }, { "-", "" },
            { "上書き保存", "Ctrl+S" }, { "名前を付けて保存…", "Shift+Ctrl+S" }, { "PDF として書き出す", "" },
            { "-", "" }, { "印刷…", "Ctrl+P" }, { "タブを閉じる", "Ctrl+W" }, { "終了", "Ctrl+Q" } };
    }

    inline std::vector<SpanLine> terminal()
    {
        return {
            { { "dana@build-07", 4 }, { ":", 0 }, { "~/src/orbit", 2 }, { "$ ls -la", 0 } },
            { { "total 48", 0 } },
            { { "drwxr-xr-x  5 dana dana  4096 Mar 15 09:42 build", 0 } },
            { { "-rw-r--r--  1 dana dana  1234 Mar 14 18:03 README.md", 0 } },
            { { "-rwxr-xr-x  1 dana dana   812 Mar 12 11:27 deploy.sh", 0 } },
            { { "dana@build-07", 4 }, { ":", 0 }, { "~/src/orbit", 2 }, { "$ git status --short", 0 } },
            { { " M src/parser.cpp", 3 } },
            { { "?? notes/todo.txt", 1 } },
            { { "dana@build-07", 4 }, { ":", 0 }, { "~/src/orbit", 2 }, { "$ make -j4 test", 0 } },
            { { "[100%] Built target parser_tests", 0 } },
            { { "All 128 tests passed (3.21 s)", 3 } },
        };
    }

    inline std::vector<SpanLine> code()
    {
        return {
            { { "// Parses the release date of a build.", 1 } },
            { { "const", 2 }, { " released = ", 0 }, { "\"2024-03-15\"", 3 }, { ";", 0 } },
            { { "function", 2 }, { " parseDate(text, zone) {", 0 } },
            { { "    ", 0 }, { "if", 2 }, { " (!text) ", 0 }, { "return", 2 }, { " null;", 0 } },
            { { "    ", 0 }, { "const", 2 }, { " [year, month, day] = text.split(", 0 }, { "\"-\"", 3 },
                { ");", 0 } },
            { { "    ", 0 }, { "return", 2 }, { " new Date(Date.UTC(year, month - 1, day));", 0 } },
            { { "}", 0 } },
            { { "", 0 } },
            { { "export", 2 }, { " { parseDate, released };", 0 } },
        };
    }

    inline std::vector<std::vector<std::string>> english_table()
    {
        return {
            { "Name", "Size", "Modified", "Owner" },
            { "report-q1.pdf", "2.4 MB", "2024-01-12", "alice" },
            { "photo_0412.png", "830 KB", "2023-11-30", "bob" },
            { "budget.xlsx", "96 KB", "2024-02-02", "alice" },
            { "notes.txt", "4 KB", "2024-03-08", "carol" },
            { "backup.tar.gz", "1.2 GB", "2023-12-24", "root" },
        };
    }
    inline std::vector<std::vector<std::string>> japanese_table()
    {
        return {
            { "名前", "種類", "更新日", "作成者" },
            { "見積書", "文書", "三月十五日", "山田" },
            { "会議の議事録", "メモ", "三月十二日", "佐藤" },
            { "売上の集計", "表計算", "二月二十八日", "鈴木" },
            { "新製品の資料", "スライド", "一月九日", "田中" },
        };
    }
    inline std::vector<std::vector<std::string>> mixed_table()
    {
        return {
            { "名前", "サイズ", "更新日時" },
            { "報告書_2024.pdf", "2.4 MB", "2024/03/15 09:42" },
            { "会議メモ.txt", "12 KB", "2024/03/12 18:03" },
            { "スクリーンショット.png", "830 KB", "2024/02/28 11:27" },
            { "予算案 v2.xlsx", "96 KB", "2024/01/09 14:10" },
        };
    }

    inline std::vector<std::pair<std::string, std::string>> english_settings()
    {
        return { { "Show notifications", "On" }, { "Check for updates automatically", "Off" },
            { "Network proxy port", "8080" }, { "Theme", "Dark" }, { "Language", "English (US)" },
            { "Download folder", "~/Downloads" } };
    }
    inline std::vector<std::pair<std::string, std::string>> japanese_settings()
    {
        return { { "通知を表示する", "オン" }, { "自動的に更新を確認する", "オフ" }, { "表示言語", "日本語" },
            { "テーマ", "ダーク" }, { "保存先のフォルダー", "ダウンロード" } };
    }
    inline std::vector<std::pair<std::string, std::string>> mixed_settings()
    {
        return { { "Bluetooth をオフにする", "" }, { "Wi-Fi ネットワークに自動で接続", "オン" },
            { "VPN 接続を使用する", "オフ" }, { "USB デバイスを接続したときに通知", "" },
            { "プロキシのポート番号", "8080" } };
    }

}

// The corpus: each kind of screen in each language it comes in, each drawn
// in its own font, size, theme and anti-aliasing from the rows below.
inline std::vector<ScreenSample> screen_corpus()
{
    struct Look {
        std::string font;
        int size;
        int palette;
        bool antialias;
    };
    const std::string ui[] = { "DejaVu Sans", "Liberation Sans", "Lato", "Nimbus Sans" };
    const std::string mono[] = { "DejaVu Sans Mono", "Liberation Mono", "Nimbus Mono PS" };
    // Each English kind in six looks that cycle through the fonts, the sizes
    // 9 to 16, the three themes and both kinds of rendering.
    auto looks = [](const std::string* fonts, int font_count, int shift, int count) {
        static const int sizes[] = { 9, 10, 11, 12, 13, 14, 15, 16 };
        std::vector<Look> out;
        for (int i = 0; i < count; ++i)
            out.push_back({ fonts[(i + shift) % font_count], sizes[(i * 3 + shift) % 8], (i + shift) % 3,
                (i + shift) % 4 != 3 });
        return out;
    };
    auto look_name = [](const std::string& kind, const Look& look) {
        std::string font = look.font.substr(0, look.font.find(','));
        std::erase(font, ' ');
        return kind + "-" + font + "-" + std::to_string(look.size) + "px-" + palettes()[std::size_t(look.palette)].name
            + (look.antialias ? "" : "-aliased");
    };
    std::vector<ScreenSample> out;
    auto add = [&](const std::string& kind, Script script, const std::vector<Look>& kind_looks, auto draw) {
        for (const auto& look : kind_looks) {
            const Palette& p = palettes()[std::size_t(look.palette)];
            Face face { look.font, look.size, look.antialias };
            std::string language = script == Script::english ? "en-" : script == Script::japanese ? "ja-" : "mixed-";
            out.push_back(sample_of(language + look_name(kind, look), script, p, look.size,
                [&](Canvas* c, int x, int y) { return draw(c, x, y, face, p); }));
        }
    };
    using namespace content;
    namespace w = widgets;
    const auto en = Script::english, ja = Script::japanese, mixed = Script::mixed;

    add("menu", en, looks(ui, 4, 0, 6),
        [](Canvas* c, int x, int y, const Face& f, const Palette& p) { return w::menu(c, x, y, english_menu(), f, p); });
    add("dialog", en, looks(ui, 4, 1, 6), [](Canvas* c, int x, int y, const Face& f, const Palette& p) {
        return w::dialog(c, x, y, "Unsaved Changes",
            { "Save changes to \"Quarterly report.odt\" before closing?",
                "If you don't save, changes from the last 5 minutes will be lost." },
            "Don't ask me again", { "Close without Saving", "Cancel", "Save" }, f, p);
    });
    add("terminal", en, looks(mono, 3, 0, 6), [](Canvas* c, int x, int y, const Face& f, const Palette& p) {
        return w::text_panel(c, x, y, terminal(), false, f, terminal_palette(p));
    });
    add("code", en, looks(mono, 3, 1, 6),
        [](Canvas* c, int x, int y, const Face& f, const Palette& p) { return w::text_panel(c, x, y, code(), true, f, p); });
    add("table", en, looks(ui, 4, 2, 6),
        [](Canvas* c, int x, int y, const Face& f, const Palette& p) { return w::table(c, x, y, english_table(), f, p); });
    add("settings", en, looks(ui, 4, 3, 6), [](Canvas* c, int x, int y, const Face& f, const Palette& p) {
        return w::settings(c, x, y, english_settings(), f, p);
    });

    // Japanese in IPA Gothic at the sizes Japanese desktops use, 11 to 16 px.
    auto japanese_looks = [](int shift) {
        static const int sizes[] = { 12, 14, 16, 11, 13, 15 };
        std::vector<Look> looks;
        for (int i = 0; i < 3; ++i)
            looks.push_back({ "IPAGothic", sizes[(i + shift) % 6], (i + shift) % 3, (i + shift) % 3 != 1 });
        return looks;
    };
    add("dialog", ja, japanese_looks(0), [](Canvas* c, int x, int y, const Face& f, const Palette& p) {
        return w::dialog(c, x, y, "保存の確認", { "変更内容を保存しますか？", "保存しない場合、変更内容は失われます。" },
            "次回から表示しない", { "保存しない", "キャンセル", "保存" }, f, p);
    });
    add("settings", ja, japanese_looks(1), [](Canvas* c, int x, int y, const Face& f, const Palette& p) {
        return w::settings(c, x, y, japanese_settings(), f, p);
    });
    add("table", ja, japanese_looks(2),
        [](Canvas* c, int x, int y, const Face& f, const Palette& p) { return w::table(c, x, y, japanese_table(), f, p); });
    add("notice", ja, japanese_looks(3), [](Canvas* c, int x, int y, const Face& f, const Palette& p) {
        return w::text_panel(c, x, y,
            { { { "ネットワークに接続できませんでした。", 0 } }, { { "設定を確認してから、もう一度お試しください。", 0 } },
                { { "問題が続く場合は管理者に連絡してください。", 1 } } },
            false, f, p);
    });

    // Mixed lines: a Latin font with IPA Gothic for the Japanese, as a
    // desktop's font fallback draws them.
    auto mixed_looks = [&](int shift) {
        std::vector<Look> looks;
        auto base = japanese_looks(shift);
        for (std::size_t i = 0; i < base.size(); ++i)
            looks.push_back({ ui[(std::size_t(shift) + i) % 4] + ", IPAGothic", base[i].size, base[i].palette, base[i].antialias });
        return looks;
    };
    add("menu", mixed, mixed_looks(0),
        [](Canvas* c, int x, int y, const Face& f, const Palette& p) { return w::menu(c, x, y, japanese_menu(), f, p); });
    add("settings", mixed, mixed_looks(1), [](Canvas* c, int x, int y, const Face& f, const Palette& p) {
        return w::settings(c, x, y, mixed_settings(), f, p);
    });
    add("table", mixed, mixed_looks(2),
        [](Canvas* c, int x, int y, const Face& f, const Palette& p) { return w::table(c, x, y, mixed_table(), f, p); });
    add("dialog", mixed, mixed_looks(3), [](Canvas* c, int x, int y, const Face& f, const Palette& p) {
        return w::dialog(c, x, y, "Wi-Fi の設定",
            { "ネットワーク「Office-5G」に接続しました。", "IP アドレス: 192.168.10.24" }, "自動的に再接続する",
            { "詳細", "OK" }, f, p);
    });
    return out;
}

// A whole 1920 × 1080 screen: a top bar over four columns of panels side by
// side (a file table, a menu and a dialog; a code editor and a notice; a
// terminal and a settings list; two settings lists and a table in Japanese
// and English). Its text runs column by column, each top to bottom.
inline ScreenSample full_screen_sample()
{
    using namespace content;
    namespace w = widgets;
    const Palette& light = palettes()[0];
    const Palette& dark = palettes()[1];
    Canvas canvas(1920, 1080, { 0xe4, 0xe6, 0xea });
    std::vector<std::string> lines;
    auto keep = [&](const Drawn& d) {
        lines.insert(lines.end(), d.lines.begin(), d.lines.end());
        return d.height;
    };

    canvas.fill(0, 0, 1920, 30, { 0x1c, 0x1c, 0x1c });
    Face bar { "Lato", 14, true, true };
    canvas.text(16, 7, "Activities", bar, { 0xf0, 0xf0, 0xf0 });
    canvas.text(900, 7, "Fri 15 Mar 09:42", bar, { 0xf0, 0xf0, 0xf0 });
    lines.push_back("Activities Fri 15 Mar 09:42");

    const Face ui { "DejaVu Sans", 13, true };
    int y = 50;
    y += keep(w::table(&canvas, 16, y, english_table(), ui, light)) + 24;
    y += keep(w::menu(&canvas, 16, y, english_menu(), { "Liberation Sans", 14, true }, light)) + 24;
    keep(w::dialog(&canvas, 16, y, "Unsaved Changes", { "Save changes to \"notes.txt\"?", "Your edits will be lost." },
        "Don't ask me again", { "Discard", "Cancel", "Save" }, { "Nimbus Sans", 13, true }, light));

    y = 50;
    std::vector<widgets::SpanLine> source = code();
    std::vector<widgets::SpanLine> more = code();
    source.insert(source.end(), more.begin(), more.end());
    y += keep(w::text_panel(&canvas, 496, y, source, true, { "DejaVu Sans Mono", 13, true }, dark)) + 24;
    keep(w::text_panel(&canvas, 496, y,
        { { { "ネットワークに接続できませんでした。", 0 } }, { { "設定を確認してから、もう一度お試しください。", 0 } } },
        false, { "IPAGothic", 14, true }, light));

    y = 50;
    y += keep(w::text_panel(&canvas, 1000, y, terminal(), false, { "Liberation Mono", 12, true }, terminal_palette(dark))) + 24;
    keep(w::settings(&canvas, 1000, y, english_settings(), { "Lato", 14, true }, light));

    y = 50;
    y += keep(w::settings(&canvas, 1460, y, mixed_settings(), { "Nimbus Sans, IPAGothic", 14, true }, light)) + 24;
    y += keep(w::settings(&canvas, 1460, y, japanese_settings(), { "IPAGothic", 14, true }, dark)) + 24;
    keep(w::table(&canvas, 1460, y, mixed_table(), { "Lato, IPAGothic", 13, true }, light));

    std::string text;
    for (const auto& line : lines)
        text += (text.empty() ? "" : "\n") + line;
    return { "full-screen-1920x1080", Script::mixed, std::move(text), canvas.image() };
}

}
