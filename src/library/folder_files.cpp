#include "library/folder_files.h"

#include "base/text_helpers.h"
#include "json/text.h"
#include "settings/face.h"

#include <algorithm>

namespace orvane::library {

namespace fs = std::filesystem;

namespace {

    bool is_digit(char32_t c) { return c >= '0' && c <= '9'; }

    char32_t lower(char32_t c) { return c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c; }

    struct Cursor {
        std::string_view text;
        std::size_t at = 0;
        bool done() const { return at >= text.size(); }
        char32_t peek() const { return json::decode_utf8(text.substr(at)).code_point; }
        std::size_t peek_length() const { return json::decode_utf8(text.substr(at)).length; }
        // The run of ASCII digits starting here (digits are one byte each).
        std::string_view digit_run()
        {
            std::size_t start = at;
            while (at < text.size() && text[at] >= '0' && text[at] <= '9')
                ++at;
            return text.substr(start, at - start);
        }
    };

    std::strong_ordering compare_runs(std::string_view a, std::string_view b)
    {
        auto strip = [](std::string_view run) {
            std::size_t zeros = 0;
            while (zeros < run.size() && run[zeros] == '0')
                ++zeros;
            return run.substr(zeros);
        };
        auto va = strip(a);
        auto vb = strip(b);
        if (va.size() != vb.size())
            return va.size() <=> vb.size();
        if (auto c = va.compare(vb); c != 0)
            return c < 0 ? std::strong_ordering::less : std::strong_ordering::greater;
        return a.size() <=> b.size();
    }

    bool hidden_name(std::string_view name)
    {
        if (name.starts_with('.'))
            return true;
        auto lowered = base::ascii_lower(name);
        return lowered == "thumbs.db" || lowered == "desktop.ini" || lowered.starts_with("~syncthing~")
            || lowered.ends_with(".tmp");
    }

}

std::strong_ordering natural_compare(std::string_view a, std::string_view b)
{
    Cursor x { a };
    Cursor y { b };
    while (!x.done() && !y.done()) {
        char32_t cx = x.peek();
        char32_t cy = y.peek();
        if (is_digit(cx) && is_digit(cy)) {
            if (auto c = compare_runs(x.digit_run(), y.digit_run()); c != 0)
                return c;
            continue;
        }
        if (lower(cx) != lower(cy))
            return lower(cx) <=> lower(cy);
        x.at += x.peek_length();
        y.at += y.peek_length();
    }
    if (x.done() != y.done())
        return x.done() ? std::strong_ordering::less : std::strong_ordering::greater;
    if (auto c = a.compare(b); c != 0)
        return c < 0 ? std::strong_ordering::less : std::strong_ordering::greater;
    return std::strong_ordering::equal;
}

std::optional<FolderFileEntry> folder_file_entry(const fs::path& path)
{
    std::error_code ec;
    auto status = fs::status(path, ec);
    if (ec || !fs::is_regular_file(status))
        return std::nullopt;
    auto name = path.filename().string();
    if (hidden_name(name))
        return std::nullopt;
    auto size = fs::file_size(path, ec);
    if (ec)
        return std::nullopt;
    auto time = fs::last_write_time(path, ec);
    if (ec)
        return std::nullopt;
    FolderFileEntry entry;
    entry.path = settings::path_text(path);
    entry.file_name = settings::path_text(name);
    entry.stem = settings::path_text(settings::path_stem(path));
    entry.ext = settings::path_text(settings::path_extension(path).value_or(""));
    entry.size_bytes = size;
    entry.modified_unix_ms = settings::unix_ms(time).value_or(0);
    entry.is_image = settings::is_image_path(path);
    return entry;
}

std::expected<std::vector<FolderFileEntry>, std::string> list_folder_files(
    const fs::path& save_dir, const std::optional<std::string>& subdir, const base::UiLanguageFlag& language)
{
    fs::path folder = save_dir;
    std::vector<FolderFileEntry> entries;
    if (subdir) {
        auto name = settings::trim_space(*subdir);
        if (!name.empty()) {
            if (name.find('/') != std::string::npos || name.find('\\') != std::string::npos
                || name.find("..") != std::string::npos)
                return std::unexpected(std::string(language.pick("フォルダ名が不正です", "The folder name is not valid")));
            folder = save_dir / name;
            std::error_code ec;
            if (!fs::is_directory(folder, ec))
                return entries;
        }
    }
    std::error_code ec;
    if (!fs::exists(folder, ec) || ec || !settings::lies_within(folder, save_dir))
        return entries;
    auto listed = settings::for_each_entry(folder, [&entries, &save_dir](const fs::directory_entry& item) {
        if (!settings::stays_within(item, save_dir))
            return;
        if (auto entry = folder_file_entry(item.path()))
            entries.push_back(std::move(*entry));
    });
    if (!listed)
        return std::unexpected(listed.error());
    std::stable_sort(entries.begin(), entries.end(), [](const FolderFileEntry& a, const FolderFileEntry& b) {
        return natural_compare(a.file_name, b.file_name) == std::strong_ordering::less;
    });
    return entries;
}

std::vector<FolderFileEntry> stat_files(const std::vector<std::string>& paths)
{
    std::vector<FolderFileEntry> entries;
    for (const auto& path : paths)
        if (auto entry = folder_file_entry(path))
            entries.push_back(std::move(*entry));
    return entries;
}

}
