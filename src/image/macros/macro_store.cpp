#include "image/macros/macro_store.h"

#include "base/atomic_file.h"
#include "base/text_helpers.h"
#include "platform/os_error.h"

#include <fmt/format.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace orvane::image::macros {

namespace {

    std::string os_text(const std::error_code& error) { return platform::os_error_text(error.value()); }

}

bool valid_macro_id(std::string_view id)
{
    if (id.empty() || id.size() > 64)
        return false;
    return std::all_of(id.begin(), id.end(), [](char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
    });
}

MacroStore::MacroStore(std::function<std::expected<fs::path, std::string>()> local_data, const base::UiLanguageFlag& language)
    : m_local_data(std::move(local_data))
    , m_language(language)
{
}

std::expected<fs::path, std::string> MacroStore::folder() const
{
    auto local = m_local_data();
    if (!local)
        return std::unexpected("app local data dir: " + local.error());
    fs::path folder = *local / "macros";
    std::error_code error;
    fs::create_directories(folder, error);
    if (error)
        return std::unexpected(os_text(error));
    return folder;
}

std::expected<fs::path, std::string> MacroStore::path_of(std::string_view id) const
{
    if (!valid_macro_id(id))
        return std::unexpected(std::string(m_language.pick("不正なマクロIDです", "Invalid macro ID")));
    auto dir = folder();
    if (!dir)
        return std::unexpected(dir.error());
    return *dir / (std::string(id) + ".json");
}

std::expected<MacroFile, std::string> MacroStore::read(const fs::path& path) const
{
    std::error_code kind_error;
    if (fs::is_directory(path, kind_error))
        return std::unexpected(std::string(m_language.pick("マクロを開けませんでした: ", "Could not open the macro: "))
            + "Is a directory (os error 21)");
    auto text = base::read_text_file(path);
    if (!text)
        return std::unexpected(
            std::string(m_language.pick("マクロを開けませんでした: ", "Could not open the macro: ")) + text.error());
    auto macro = macro_file_from_json(*text);
    if (!macro)
        return std::unexpected(
            std::string(m_language.pick("マクロの読み込みに失敗しました: ", "Failed to load the macro: ")) + macro.error());
    return macro;
}

std::expected<std::pair<fs::path, MacroFile>, std::string> MacroStore::find(std::string_view id) const
{
    auto path = path_of(id);
    if (!path)
        return std::unexpected(path.error());
    auto macro = read(*path);
    if (!macro)
        return std::unexpected(macro.error());
    return std::pair { std::move(*path), std::move(*macro) };
}

std::string MacroStore::normalised_name(std::string_view name) const
{
    std::string_view trimmed = base::trim_white_space(name);
    if (trimmed.empty())
        return std::string(m_language.pick("無題のマクロ", "Untitled macro"));
    return std::string(trimmed);
}

std::expected<std::vector<MacroEntry>, std::string> MacroStore::list() const
{
    auto dir = folder();
    if (!dir)
        return std::unexpected(dir.error());
    std::vector<MacroEntry> entries;
    std::error_code error;
    fs::directory_iterator it(*dir, error);
    if (error)
        return entries;
    for (; it != fs::directory_iterator(); it.increment(error)) {
        if (error)
            break;
        // A folder named like a macro is not one.
        std::error_code kind_error;
        if (!it->is_regular_file(kind_error))
            continue;
        const fs::path& path = it->path();
        std::string name = path.filename().string();
        if (!name.ends_with(".json") || name.size() == 5)
            continue;
        std::string id = name.substr(0, name.size() - 5);
        if (!base::is_valid_utf8(id))
            continue;
        auto text = base::read_text_file(path);
        if (!text)
            continue;
        auto macro = macro_file_from_json(*text);
        if (!macro)
            continue;
        entries.push_back({ std::move(id), std::move(macro->name), macro->created_unix_ms });
    }
    std::stable_sort(entries.begin(), entries.end(),
        [](const MacroEntry& a, const MacroEntry& b) { return a.created_unix_ms > b.created_unix_ms; });
    return entries;
}

std::expected<std::string, std::string> MacroStore::load(std::string_view id) const
{
    auto found = find(id);
    if (!found)
        return std::unexpected(found.error());
    return std::move(found->second.content);
}

std::expected<MacroEntry, std::string> MacroStore::save(
    std::string_view id, std::string_view name, std::string content, std::int64_t now_unix_ms) const
{
    std::string stored_name = normalised_name(name);
    auto path = path_of(id);
    if (!path)
        return std::unexpected(path.error());
    std::int64_t created = now_unix_ms;
    if (base::metadata_readable(*path)) {
        if (auto existing = read(*path)) {
            created = existing->created_unix_ms;
        } else {
            // What cannot be read as a macro may still be the user's: it is
            // kept beside the new file rather than written over.
            std::error_code ignored;
            fs::rename(*path, path->native() + fmt::format(".damaged-{}", now_unix_ms), ignored);
        }
    }
    MacroFile macro { stored_name, created, std::move(content) };
    if (auto written = base::write_file_replacing(*path, macro_file_to_json(macro)); !written)
        return std::unexpected(written.error());
    return MacroEntry { std::string(id), std::move(stored_name), created };
}

std::expected<MacroEntry, std::string> MacroStore::rename(std::string_view id, std::string_view name) const
{
    auto found = find(id);
    if (!found)
        return std::unexpected(found.error());
    auto& [path, macro] = *found;
    macro.name = normalised_name(name);
    if (auto written = base::write_file_replacing(path, macro_file_to_json(macro)); !written)
        return std::unexpected(written.error());
    return MacroEntry { std::string(id), macro.name, macro.created_unix_ms };
}

std::expected<void, std::string> MacroStore::remove(std::string_view id) const
{
    auto path = path_of(id);
    if (!path)
        return std::unexpected(path.error());
    std::error_code ignored;
    fs::remove(*path, ignored);
    return {};
}

}
