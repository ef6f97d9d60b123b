#pragma once

// Helpers shared by the settings tests.

#include "platform/fakes.h"
#include "platform/folders.h"
#include "settings/settings_effects.h"
#include "settings/settings_store.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace orvane::settings {

// Test failures show a record as its compact text.
inline void PrintTo(const AppSettings& record, std::ostream* out)
{
    auto text = settings_to_json(record);
    *out << (text ? *text : text.error());
}

}

namespace orvane::settings::testing {

// Clears the locale variables for one scope (so the default language is
// "en"), then puts them back.
class LocaleEnvironment {
public:
    static constexpr const char* names[] = { "LANGUAGE", "LC_ALL", "LC_MESSAGES", "LC_CTYPE", "LANG" };

    LocaleEnvironment()
    {
        for (const char* name : names) {
            const char* value = std::getenv(name);
            m_saved.push_back(value ? std::optional<std::string>(value) : std::nullopt);
            unsetenv(name);
        }
    }
    ~LocaleEnvironment()
    {
        for (std::size_t i = 0; i < std::size(names); ++i) {
            if (m_saved[i])
                setenv(names[i], m_saved[i]->c_str(), 1);
            else
                unsetenv(names[i]);
        }
    }
    LocaleEnvironment(const LocaleEnvironment&) = delete;
    LocaleEnvironment& operator=(const LocaleEnvironment&) = delete;

private:
    std::vector<std::optional<std::string>> m_saved;
};

inline std::string read_file(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

inline void write_file(const std::filesystem::path& path, std::string_view text)
{
    std::ofstream(path, std::ios::binary) << text;
}

inline std::filesystem::path fixture(const std::string& name)
{
    return std::filesystem::path(ORVANE_FIXTURES_DIR) / "settings" / name;
}

// A home folder of its own with the real XDG folder rules: the data folder is
// <home>/.local/share/com.quenlow.orvane, Pictures is <home>/Pictures.
class ScratchHome {
public:
    ScratchHome()
        : m_environment { { "HOME", m_home.path().string() } }
        , m_folders(platform::make_linux_folders(m_environment, "com.quenlow.orvane"))
    {
    }

    const std::filesystem::path& home() const { return m_home.path(); }
    const platform::Folders& folders() const { return *m_folders; }
    std::filesystem::path data_folder() const { return *m_folders->local_data(); }
    std::filesystem::path settings_file() const { return data_folder() / "settings.json"; }

    // Makes every later write of settings.json fail: its temporary sibling's
    // name is taken by a folder (a permission change would not stop root).
    void block_writes() const { std::filesystem::create_directories(data_folder() / "settings.json.tmp"); }
    void unblock_writes() const { std::filesystem::remove(data_folder() / "settings.json.tmp"); }

private:
    orvane::testing::ScratchFolder m_home;
    orvane::testing::FakeEnvironment m_environment;
    std::unique_ptr<platform::Folders> m_folders;
};

// Folders that cannot be resolved.
class UnresolvableFolders final : public platform::Folders {
public:
    using Result = std::expected<std::filesystem::path, std::string>;
    Result local_data() const override { return std::unexpected(std::string("no home folder")); }
    Result roaming_data() const override { return local_data(); }
    Result temporary() const override { return local_data(); }
    Result pictures() const override { return local_data(); }
    Result executable() const override { return local_data(); }
};

// Records every effect and event in one ordered log, as "name" or
// "name(args)"; answers clip_popup_is_open with `popup_open`.
class RecordingEffects final : public SettingsEffects, public EventSink {
public:
    bool popup_open = false;

    std::vector<std::string> calls() const
    {
        std::lock_guard lock(m_mutex);
        return m_calls;
    }
    void clear()
    {
        std::lock_guard lock(m_mutex);
        m_calls.clear();
    }

    void emit(std::string_view event, std::string payload_json) override
    {
        record("emit " + std::string(event) + " " + payload_json);
    }
    void apply_replay_seconds(std::uint32_t seconds) override
    {
        record("apply_replay_seconds(" + std::to_string(seconds) + ")");
    }
    void publish_live_audio_mix(std::uint64_t word) override
    {
        record("publish_live_audio_mix(" + std::to_string(word) + ")");
    }
    void restart_level_monitor() override { record("restart_level_monitor"); }
    void templates_sync_setting_changed(bool was, bool now) override
    {
        record("templates_sync_setting_changed(" + flags(was, now) + ")");
    }
    void relocate_vault_meta(bool was, bool now) override
    {
        record("relocate_vault_meta(" + flags(was, now) + ")");
    }
    void switch_palette_sync(bool was, bool now) override
    {
        record("switch_palette_sync(" + flags(was, now) + ")");
    }
    void start_library_watcher() override { record("start_library_watcher"); }
    void apply_capture_dock(bool enabled) override
    {
        record(std::string("apply_capture_dock(") + (enabled ? "true" : "false") + ")");
    }
    void load_shutter_sound() override { record("load_shutter_sound"); }
    void set_safe_capture(bool enabled) override
    {
        record(std::string("set_safe_capture(") + (enabled ? "true" : "false") + ")");
    }
    void refresh_tray_menu() override { record("refresh_tray_menu"); }
    bool clip_popup_is_open() override { return popup_open; }
    void apply_clip_popup_corner_radius(std::uint32_t radius) override
    {
        record("apply_clip_popup_corner_radius(" + std::to_string(radius) + ")");
    }
    void spawn_edge_wake() override { record("spawn_edge_wake"); }
    void apply_sync_switch() override { record("apply_sync_switch"); }
    void spawn_clipboard_sync_setup() override { record("spawn_clipboard_sync_setup"); }
    void spawn_sync_meta_setup() override { record("spawn_sync_meta_setup"); }
    void register_all_hotkeys() override { record("register_all_hotkeys"); }
    void bump_library_rev() override { record("bump_library_rev"); }
    void show_notification(std::string_view title, std::string_view body) override
    {
        record("show_notification(" + std::string(title) + ", " + std::string(body) + ")");
    }

private:
    static std::string flags(bool was, bool now)
    {
        return std::string(was ? "true" : "false") + ", " + (now ? "true" : "false");
    }
    void record(std::string call)
    {
        std::lock_guard lock(m_mutex);
        m_calls.push_back(std::move(call));
    }

    mutable std::mutex m_mutex;
    std::vector<std::string> m_calls;
};

}
