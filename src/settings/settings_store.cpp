#include "settings/settings_store.h"

#include "base/text_helpers.h"

#include <fmt/format.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace orvane::settings {

namespace {

    // Blank: nothing but Unicode white space.
    bool is_blank(std::string_view text)
    {
        return base::trim_white_space(text).empty();
    }

    void backfill_if_blank(std::string& hotkey, const std::string& default_value)
    {
        if (is_blank(hotkey))
            hotkey = default_value;
    }

}

std::expected<std::filesystem::path, std::string> settings_path(const platform::Folders& folders)
{
    auto folder = folders.local_data();
    if (!folder)
        return std::unexpected(fmt::format("Failed to resolve app local data dir: {}", folder.error()));
    return *folder / settings_file_name;
}

void apply_settings_fixups(AppSettings& record)
{
    const Hotkeys defaults = hotkeys_default();
    Hotkeys& hotkeys = record.hotkeys;
    if (is_blank(hotkeys.scroll) && !record.hotkeys_scroll_backfilled) {
        hotkeys.scroll = defaults.scroll;
        record.hotkeys_scroll_backfilled = true;
    }
    if (!record.hotkeys_video_backfilled) {
        // video_full_screen has no default to restore, so it is left alone.
        backfill_if_blank(hotkeys.video, defaults.video);
        backfill_if_blank(hotkeys.video_pause, defaults.video_pause);
        backfill_if_blank(hotkeys.video_mute, defaults.video_mute);
        backfill_if_blank(hotkeys.video_replay, defaults.video_replay);
        backfill_if_blank(hotkeys.video_replay_save, defaults.video_replay_save);
        record.hotkeys_video_backfilled = true;
    }
}

std::uint32_t clamp_segment_minutes(std::uint32_t minutes)
{
    if (minutes == 0)
        return 10;
    return std::min<std::uint32_t>(minutes, 600);
}

void normalize_decoded_settings(AppSettings& record)
{
    apply_settings_fixups(record);
    if (!record.video_manual_start_defaulted) {
        record.video_manual_start = true;
        record.video_manual_start_defaulted = true;
    }
    if (!record.vault_defaults_hardened) {
        if (record.vault_auto_lock_min == 0)
            record.vault_auto_lock_min = 15;
        if (record.secret_clipboard_clear_sec == 30)
            record.secret_clipboard_clear_sec = 10;
        record.vault_defaults_hardened = true;
    }
    record.video_segment_minutes = clamp_segment_minutes(record.video_segment_minutes);
}

std::expected<void, std::string> write_settings(const platform::Folders& folders, const AppSettings& record)
{
    auto path = settings_path(folders);
    if (!path)
        return std::unexpected(path.error());
    std::error_code error;
    std::filesystem::create_directories(path->parent_path(), error);
    if (error)
        return std::unexpected(fmt::format("{}: {}", path->parent_path().string(), error.message()));
    auto text = settings_to_pretty_json(record);
    if (!text)
        return std::unexpected(text.error());
    return base::write_file_replacing(*path, *text);
}

SettingsState::SettingsState(
    const platform::Folders& folders, AppSettings initial, std::shared_ptr<const platform::CredentialStore> secrets)
    : m_folders(folders)
    , m_record(std::move(initial))
    , m_secrets(std::move(secrets))
{
    m_ui_language.set_from_language(m_record.language);
}

AppSettings SettingsState::current() const
{
    std::lock_guard lock(m_record_mutex);
    return m_record;
}

std::expected<std::string, std::string> SettingsState::current_json() const
{
    return settings_to_json(current());
}

std::expected<SettingsState::Committed, std::string> SettingsState::commit(const Change& change)
{
    // One writer at a time: each commit starts from the record the previous
    // one left, and writes land in the order the records were made.
    std::lock_guard write_lock(m_write_mutex);
    Committed result { current(), {} };
    result.current = result.previous;
    if (auto changed = change(result.current); !changed)
        return std::unexpected(changed.error());
    if (auto kept = keep_new_secrets(result.current, result.previous); !kept)
        return std::unexpected(kept.error());
    if (auto written = write_settings(m_folders, result.current); !written)
        return std::unexpected(written.error());
    {
        std::lock_guard lock(m_record_mutex);
        m_record = result.current;
    }
    m_ui_language.set_from_language(result.current.language);
    return result;
}

std::expected<void, std::string> SettingsState::keep_new_secrets(AppSettings& next, const AppSettings& previous)
{
    bool any_new = false;
    for (auto member : secret_members)
        any_new = any_new || (!(next.*member).empty() && next.*member != previous.*member);
    if (!any_new || !m_secrets)
        return {};
    auto moved = move_secrets_to_store(next, *m_secrets, &previous);
    if (!moved.failures.empty())
        return std::unexpected(fmt::format(fmt::runtime(m_ui_language.pick(
                                               "パスワードをシークレットサービスに保存できません: {}",
                                               "Could not keep the password in the secret store: {}")),
            moved.failures.front()));
    return {};
}

SecretMove SettingsState::move_secrets_out()
{
    if (!m_secrets)
        return {};
    std::lock_guard write_lock(m_write_mutex);
    auto next = current();
    auto moved = move_secrets_to_store(next, *m_secrets);
    if (!moved.moved)
        return moved;
    if (auto written = write_settings(m_folders, next); !written) {
        // The store holds it now and the file still does: nothing is lost,
        // and the next write of the record leaves it out.
        moved.failures.push_back(fmt::format("{}: {}", settings_file_name, written.error()));
    }
    std::lock_guard lock(m_record_mutex);
    m_record = std::move(next);
    return moved;
}

std::expected<void, std::string> SettingsState::update(const std::function<void(AppSettings&)>& change)
{
    auto committed = commit([&](AppSettings& next) -> std::expected<void, std::string> {
        change(next);
        return {};
    });
    if (!committed)
        return std::unexpected(committed.error());
    return {};
}

}
