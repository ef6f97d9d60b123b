#include "windowing/edge_config.h"

#include "base/text_helpers.h"
#include "settings/face.h"

#include <array>
#include <utility>

namespace orvane::windowing {

namespace {

    using EdgeSwitch = bool settings::AppSettings::*;
    constexpr std::array<std::pair<std::string_view, EdgeSwitch>, 4> k_switches { {
        { "toggle_dock", &settings::AppSettings::capture_dock },
        { "toggle_rename", &settings::AppSettings::smart_rename_enabled },
        { "toggle_toast", &settings::AppSettings::feedback_thumbnail },
        { "toggle_sync", &settings::AppSettings::sync_enabled },
    } };

    // Each format button, the value it writes and the values that light it.
    struct EdgeFormat {
        std::string_view key;
        std::string_view written;
        std::array<std::string_view, 3> lit;
    };
    constexpr std::array<EdgeFormat, 6> k_formats { {
        { "format_jpg", "jpg", { "jpg", "jpeg", "" } },
        { "format_png", "png", { "png", "png", "png" } },
        { "format_webp", "webp", { "webp", "webp", "webp" } },
        { "format_bmp", "bmp", { "bmp", "bmp", "bmp" } },
        { "format_gif", "gif", { "gif", "gif", "gif" } },
        { "format_tiff", "tiff", { "tif", "tiff", "tiff" } },
    } };

}

std::string edge_config_text(const settings::AppSettings& record, LauncherStates states)
{
    commands::Json out;
    commands::to_json(out, settings::edge_config(record));
    auto& toggles = out["toggles"] = commands::Json::object();
    for (auto [key, field] : k_switches)
        toggles[std::string(key)] = record.*field;
    auto format = base::ascii_lower(record.image_format);
    for (const auto& f : k_formats)
        toggles[std::string(f.key)] = std::ranges::find(f.lit, std::string_view(format)) != f.lit.end();
    out["theme"] = settings::effective_theme(record.theme);
    out["states"] = { { "replay", states.replay }, { "recording", states.recording && !states.replay } };
    return out.dump();
}

std::optional<bool> apply_edge_toggle(settings::AppSettings& record, std::string_view key)
{
    for (auto [name, field] : k_switches)
        if (name == key) {
            record.*field = !(record.*field);
            return record.*field;
        }
    for (const auto& f : k_formats)
        if (f.key == key) {
            record.image_format = std::string(f.written);
            return true;
        }
    return std::nullopt;
}

}
