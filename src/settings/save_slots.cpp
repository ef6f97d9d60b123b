#include "settings/save_slots.h"

#include "commands/events.generated.h"

#include <fmt/format.h>

#include <algorithm>
#include <vector>

namespace orvane::settings {

namespace {

    bool slot_is_set(const AppSettings& record, std::uint32_t slot)
    {
        switch (slot) {
        case 1:
            return true;
        case 2:
            return folder_is_set(record.save_dir_2);
        case 3:
            return folder_is_set(record.save_dir_3);
        default:
            return false;
        }
    }

    std::string_view slot_name(const base::UiLanguageFlag& language, std::uint32_t slot)
    {
        switch (slot) {
        case 2:
            return language.pick("保存先2", "Save folder 2");
        case 3:
            return language.pick("保存先3", "Save folder 3");
        default:
            return language.pick("メインの保存先", "Main save folder");
        }
    }

}

std::expected<std::uint32_t, std::string> set_save_slot(
    SettingsState& state, const SettingsEffects& effects, EventSink& events, std::uint32_t slot)
{
    const base::UiLanguageFlag& language = state.ui_language_flag();
    if (slot < 1 || slot > 3)
        return std::unexpected(
            std::string(language.pick("不正な保存先スロットです", "Invalid save-folder slot")));
    auto committed = state.commit([&](AppSettings& next) -> std::expected<void, std::string> {
        if (!slot_is_set(next, slot)) {
            if (language.english())
                return std::unexpected(fmt::format(
                    "Save folder {0} is not set. Add it under \"Save folder {0}\" in Settings.", slot));
            return std::unexpected(
                fmt::format("保存先{0}が未設定です。設定画面の「保存先{0}」で登録してください", slot));
        }
        next.save_slot = slot;
        return {};
    });
    if (!committed)
        return std::unexpected(committed.error());
    effects.call(effect::start_library_watcher);
    commands::emit(events, commands::event::save_slot_changed, slot);
    effects.call(effect::bump_library_rev);
    return slot;
}

std::expected<std::uint32_t, std::string> cycle_save_slot(
    SettingsState& state, const SettingsEffects& effects, EventSink& events)
{
    const base::UiLanguageFlag& language = state.ui_language_flag();
    AppSettings record = state.current();
    std::vector<std::uint32_t> slots;
    for (std::uint32_t slot : { 1u, 2u, 3u }) {
        if (slot_is_set(record, slot))
            slots.push_back(slot);
    }
    if (slots.size() == 1)
        return std::unexpected(std::string(language.pick("保存先2/3が未設定です。設定画面で登録してください",
            "Save folders 2 and 3 are not set. Add them in Settings.")));
    auto position = std::find(slots.begin(), slots.end(), record.save_slot);
    std::size_t index = position == slots.end() ? 0 : std::size_t(position - slots.begin());
    std::uint32_t next = slots[(index + 1) % slots.size()];
    // set_save_slot checks again, so a change made since the read is caught.
    auto switched = set_save_slot(state, effects, events, next);
    if (!switched)
        return switched;
    effects.call(effect::show_notification, 
        language.pick("保存先を切り替えました", "Switched save folder"), slot_name(language, next));
    return switched;
}

void remember_last_region(SettingsState& state, Region region)
{
    (void)state.update([&](AppSettings& next) { next.last_region = region; });
}

OptionalFolder default_save_dir(const platform::Folders& folders)
{
    auto pictures = folders.pictures();
    if (!pictures)
        return std::nullopt;
    return *pictures / "Orvane";
}

}
