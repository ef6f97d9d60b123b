#include "input/desktop/palette.h"

#include "base/atomic_file.h"
#include "base/text_helpers.h"
#include "settings/face.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <algorithm>

namespace orvane::input {

namespace fs = std::filesystem;

namespace {

    bool all_hex(std::string_view text)
    {
        return std::ranges::all_of(text, [](char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; });
    }

}

std::optional<std::string> normalize_hex(std::string_view text)
{
    std::string trimmed = settings::trim_space(text);
    std::string_view rest = trimmed;
    while (rest.starts_with('#'))
        rest.remove_prefix(1);
    if (rest.empty() || !all_hex(rest))
        return std::nullopt;
    std::string lower = base::ascii_lower(std::string(rest));
    if (lower.size() == 3)
        return std::string { '#', lower[0], lower[0], lower[1], lower[1], lower[2], lower[2] };
    if (lower.size() == 6)
        return "#" + lower;
    return std::nullopt;
}

std::vector<std::string> normalize_palette(const std::vector<std::string>& texts)
{
    std::vector<std::string> out;
    for (const auto& text : texts)
        if (auto colour = normalize_hex(text); colour && std::ranges::find(out, *colour) == out.end())
            out.push_back(std::move(*colour));
    return out;
}

bool merge_colors(std::vector<std::string>& destination, const std::vector<std::string>& source)
{
    bool appended = false;
    for (const auto& colour : source)
        if (std::ranges::find(destination, colour) == destination.end()) {
            destination.push_back(colour);
            appended = true;
        }
    return appended;
}

std::string palette_file_text(const std::vector<std::string>& colors)
{
    if (colors.empty())
        return "[]";
    std::string out = "[\n";
    for (std::size_t i = 0; i < colors.size(); ++i)
        out += fmt::format("  {}{}\n", nlohmann::json(colors[i]).dump(), i + 1 < colors.size() ? "," : "");
    return out + "]";
}

std::optional<std::vector<std::string>> read_palette_file(const fs::path& path)
{
    auto bytes = base::read_whole_file(path);
    if (!bytes || bytes->starts_with("\xEF\xBB\xBF"))
        return std::nullopt;
    auto parsed = nlohmann::json::parse(*bytes, nullptr, false);
    if (parsed.is_discarded() || !parsed.is_array())
        return std::nullopt;
    std::vector<std::string> texts;
    for (const auto& element : parsed) {
        if (!element.is_string())
            return std::nullopt;
        texts.push_back(element.get<std::string>());
    }
    return normalize_palette(texts);
}

bool is_palette_conflict_copy(std::string_view name)
{
    return name.size() >= 12 && name.starts_with("saved_colors") && name.find("sync-conflict") != std::string_view::npos
        && name.ends_with(".json");
}

Palette::Palette(PaletteSeams seams)
    : m_seams(std::move(seams))
{
}

std::optional<fs::path> Palette::sync_folder() const
{
    auto local = m_seams.host->local_data();
    if (!local)
        return std::nullopt;
    return *local / "clipboard_sync";
}

std::optional<fs::path> Palette::path_for(bool sync) const
{
    if (sync)
        if (auto folder = sync_folder())
            return *folder / palette_file_name;
    auto local = m_seams.host->local_data();
    if (!local)
        return std::nullopt;
    return *local / palette_file_name;
}

Palette::Stamp Palette::stamp_now(bool sync) const
{
    auto path = path_for(sync);
    if (!path)
        return std::nullopt;
    std::error_code error;
    auto time = fs::last_write_time(*path, error);
    if (error)
        return std::nullopt;
    return time;
}

void Palette::record_stamp(bool sync)
{
    if (!path_for(sync))
        return;
    auto stamp = stamp_now(sync);
    std::lock_guard lock(m_stamp_mutex);
    m_stamp = stamp;
}

std::vector<std::string> Palette::copy_list()
{
    std::lock_guard lock(m_list_mutex);
    return m_colors;
}

std::expected<void, std::string> Palette::write(const fs::path& path, const std::vector<std::string>& colors)
{
    // The sync folder (and on a first run the data folder) may not exist yet:
    // the palette's file makes its own, or the colours would last one run.
    std::error_code error;
    fs::create_directories(path.parent_path(), error);
    if (error)
        return std::unexpected(fmt::format("could not save the palette to {}: {}", path.string(), error.message()));
    auto written = base::write_file_replacing(path, palette_file_text(colors));
    if (!written)
        return std::unexpected(fmt::format("could not save the palette to {}: {}", path.string(), written.error()));
    return {};
}

std::vector<std::string> Palette::merge_conflicts(std::vector<std::string> colors)
{
    auto folder = sync_folder();
    if (!folder)
        return colors;
    std::vector<fs::path> copies;
    std::error_code error;
    for (fs::directory_iterator it(*folder, error), end; !error && it != end; it.increment(error))
        if (is_palette_conflict_copy(it->path().filename().string()))
            copies.push_back(it->path());
    if (copies.empty())
        return colors;
    std::ranges::sort(copies); // the same order on every computer
    bool appended = false;
    std::vector<fs::path> read;
    for (const auto& copy : copies) {
        if (auto found = read_palette_file(copy)) {
            appended = merge_colors(colors, *found) || appended;
            read.push_back(copy);
        } else {
            // It may still be arriving; the next load tries it again.
            m_seams.log(fmt::format("[palette] kept unreadable conflict copy {}", copy.filename().string()));
        }
    }
    if (appended)
        if (auto path = path_for(true); path)
            if (auto written = write(*path, colors); !written) {
                m_seams.log("[palette] " + written.error());
                return colors; // the copies still hold what the file lacks
            }
    for (const auto& copy : read)
        if (fs::remove(copy, error); error)
            m_seams.log(fmt::format("[palette] could not delete conflict copy {}: {}", copy.filename().string(),
                error.message()));
    return colors;
}

void Palette::load()
{
    std::lock_guard load_lock(m_load_mutex);
    if (m_loaded)
        return;
    const bool sync = m_seams.host->sync_enabled();
    std::vector<std::string> colors;
    if (auto path = path_for(sync))
        colors = read_palette_file(*path).value_or(std::vector<std::string> {});
    if (sync)
        colors = merge_conflicts(std::move(colors));
    {
        std::lock_guard lock(m_list_mutex);
        m_colors = colors;
        m_last_shared = sync ? colors : std::vector<std::string> {};
        m_loaded = true;
    }
    record_stamp(m_seams.host->sync_enabled());
}

bool Palette::shared_changed()
{
    auto stamp = stamp_now(true);
    std::lock_guard lock(m_stamp_mutex);
    return stamp && m_stamp != stamp;
}

void Palette::refresh_from_sync()
{
    if (!m_seams.host->sync_enabled() || !shared_changed())
        return;
    auto path = path_for(true);
    if (!path)
        return;
    auto file = read_palette_file(*path);
    if (!file)
        return;
    auto merged = merge_conflicts(std::move(*file));
    {
        std::lock_guard lock(m_list_mutex);
        m_colors = merged;
        m_last_shared = merged;
    }
    record_stamp(true);
    m_seams.host->changed();
}

std::expected<void, std::string> Palette::save()
{
    const bool sync = m_seams.host->sync_enabled();
    std::expected<void, std::string> written;
    if (auto path = path_for(sync)) {
        {
            std::lock_guard lock(m_list_mutex);
            written = write(*path, m_colors);
            if (written && sync)
                m_last_shared = m_colors;
        }
        record_stamp(sync);
    }
    m_seams.host->changed();
    return written;
}

std::expected<std::vector<std::string>, std::string> Palette::get()
{
    load();
    refresh_from_sync();
    return copy_list();
}

std::expected<std::pair<std::vector<std::string>, bool>, std::string> Palette::add(std::string_view hex)
{
    load();
    refresh_from_sync();
    auto colour = normalize_hex(hex);
    {
        std::lock_guard lock(m_list_mutex);
        if (!colour || std::ranges::find(m_colors, *colour) != m_colors.end())
            return std::pair(m_colors, false);
        m_colors.push_back(*colour);
    }
    if (auto saved = save(); !saved)
        return std::unexpected(saved.error());
    return std::pair(copy_list(), true);
}

std::expected<std::vector<std::string>, std::string> Palette::set(const std::vector<std::string>& colors)
{
    load();
    auto stored = normalize_palette(colors);
    // A colour another computer added since the shared file was last read
    // here is kept; one this computer removed stays removed.
    if (m_seams.host->sync_enabled() && shared_changed())
        if (auto path = path_for(true))
            if (auto file = read_palette_file(*path)) {
                std::lock_guard lock(m_list_mutex);
                std::vector<std::string> added;
                for (const auto& colour : *file)
                    if (std::ranges::find(m_last_shared, colour) == m_last_shared.end())
                        added.push_back(colour);
                merge_colors(stored, added);
            }
    {
        std::lock_guard lock(m_list_mutex);
        m_colors = stored;
    }
    if (auto saved = save(); !saved)
        return std::unexpected(saved.error());
    return stored;
}

void Palette::switch_sync(bool was_enabled, bool enabled)
{
    std::vector<std::string> current;
    {
        std::lock_guard load_lock(m_load_mutex);
        if (m_loaded)
            current = copy_list();
        else if (auto path = path_for(was_enabled))
            current = read_palette_file(*path).value_or(std::vector<std::string> {});
    }
    auto path = path_for(enabled);
    std::vector<std::string> result = current;
    if (enabled && path)
        if (auto shared = read_palette_file(*path); shared && !shared->empty()) {
            result = std::move(*shared);
            merge_colors(result, current);
        }
    if (path)
        if (auto written = write(*path, result); !written)
            m_seams.log("[palette] " + written.error());
    {
        std::lock_guard load_lock(m_load_mutex);
        std::lock_guard lock(m_list_mutex);
        m_colors = result;
        m_last_shared = enabled ? result : std::vector<std::string> {};
        m_loaded = true;
    }
    record_stamp(enabled);
    m_seams.host->changed();
}

}
