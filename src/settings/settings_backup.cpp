#include "settings/settings_backup.h"

#include "settings/save_settings.h"
#include "settings/settings_decode.h"

#include <fmt/format.h>

namespace orvane::settings {

std::expected<void, std::string> export_settings(
    const SettingsState& state, const std::filesystem::path& path)
{
    auto text = settings_to_pretty_json(state.current());
    if (!text)
        return std::unexpected(text.error());
    return base::write_file_replacing(path, *text);
}

std::expected<AppSettings, std::string> import_settings(
    SettingsState& state, const SettingsEffects& effects, EventSink& events, const std::filesystem::path& path)
{
    const base::UiLanguageFlag& language = state.ui_language_flag();
    auto text = base::read_text_file(path);
    if (!text)
        return std::unexpected(fmt::format(
            fmt::runtime(language.pick("読み込めません: {}", "Cannot read the file: {}")), text.error()));
    auto record = appsettings_deserialize_text(*text);
    if (!record)
        return std::unexpected(fmt::format(fmt::runtime(language.pick("設定ファイルとして解釈できません: {}",
                                               "Not a valid settings file: {}")),
            record.error()));
    normalize_decoded_settings(*record);
    // A record the reply cannot carry is not saved either.
    if (auto reply = settings_to_json(*record); !reply)
        return std::unexpected(reply.error());
    if (auto saved = save_settings(state, effects, events, *record, SaveSource::import_file); !saved)
        return std::unexpected(saved.error());
    return record;
}

}
