#pragma once

// Helpers shared by the settings tests.

#include "platform/fakes.h"
#include "paths.h"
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
#include <type_traits>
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
    return std::filesystem::path(orvane::testing::fixtures_dir()) / "settings" / name;
}

// A home folder of its own with the real XDG folder rules: the data folder is
// <home>/.local/share/com.quenlow.orvane, Pictures is <home>/Pictures, and
// the temporary folder lies in it too (<home>/orvane-<uid>), never the
// user's own.
class ScratchHome {
public:
    ScratchHome()
        : m_environment { { "HOME", m_home.path().string() }, { "TMPDIR", m_home.path().string() } }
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

// Fills every effect slot with a recorder: each call and event goes into one
// ordered log, as "name" or "name(args)"; clip_popup_is_open answers
// `popup_open`.
class RecordingEffects final : public SettingsEffects, public EventSink {
public:
    bool popup_open = false;

    RecordingEffects()
    {
        using namespace effect;
        auto plain = [this](commands::Slot<void()> slot) {
            (void)fill(slot, std::function<void()>([this, name = std::string(slot.name)] { record(name); }));
        };
        auto both = [this](commands::Slot<void(bool, bool)> slot) {
            (void)fill(slot, std::function<void(bool, bool)>([this, name = std::string(slot.name)](bool was, bool now) {
                record(name + "(" + flags(was, now) + ")");
            }));
        };
        auto one = [this](auto slot) {
            using Arg = decltype(slot);
            if constexpr (std::is_same_v<Arg, commands::Slot<void(bool)>>)
                (void)fill(slot, std::function<void(bool)>([this, name = std::string(slot.name)](bool on) {
                    record(name + "(" + (on ? "true" : "false") + ")");
                }));
            else if constexpr (std::is_same_v<Arg, commands::Slot<void(std::uint32_t)>>)
                (void)fill(slot, std::function<void(std::uint32_t)>([this, name = std::string(slot.name)](
                                     std::uint32_t value) { record(name + "(" + std::to_string(value) + ")"); }));
            else
                (void)fill(slot, std::function<void(std::uint64_t)>([this, name = std::string(slot.name)](
                                     std::uint64_t value) { record(name + "(" + std::to_string(value) + ")"); }));
        };
        one(apply_replay_seconds);
        one(publish_live_audio_mix);
        plain(restart_level_monitor);
        both(templates_sync_setting_changed);
        both(relocate_vault_meta);
        both(switch_palette_sync);
        plain(start_library_watcher);
        one(apply_capture_dock);
        plain(load_shutter_sound);
        one(set_safe_capture);
        plain(refresh_tray_menu);
        (void)fill(clip_popup_is_open, std::function<bool()>([this] { return popup_open; }));
        one(apply_clip_popup_corner_radius);
        plain(spawn_edge_wake);
        plain(apply_sync_switch);
        plain(spawn_clipboard_sync_setup);
        plain(spawn_sync_meta_setup);
        plain(register_all_hotkeys);
        plain(bump_library_rev);
        (void)fill(show_notification,
            std::function<void(std::string_view, std::string_view)>([this](std::string_view title, std::string_view body) {
                record("show_notification(" + std::string(title) + ", " + std::string(body) + ")");
            }));
    }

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
