#include "windowing/main_commands.h"

#include "settings/face.h"

#include <fmt/format.h>

#include <fstream>
#include <system_error>
#include <unistd.h>

namespace orvane::windowing {

void StartupNotice::set(std::string text)
{
    std::lock_guard lock(m_mutex);
    m_text = std::move(text);
}

std::optional<std::string> StartupNotice::take()
{
    std::lock_guard lock(m_mutex);
    std::optional<std::string> text;
    text.swap(m_text);
    return text;
}

std::optional<std::string> save_dir_refusal(const std::filesystem::path& path, bool english)
{
    auto say = [english](std::string_view ja, std::string_view en) { return std::string(english ? en : ja); };
    if (path.empty() || !path.is_absolute())
        return say("保存フォルダは絶対パスで指定してください", "The save folder must be an absolute path");
    // Links resolved: a folder that only leads into one of the system's is one.
    if (settings::is_system_folder(path))
        return std::string(settings::system_folder_refusal(english));
    std::error_code error;
    auto status = std::filesystem::status(path, error);
    if (error || !std::filesystem::exists(status))
        return say("保存フォルダが見つかりません", "The save folder does not exist");
    if (!std::filesystem::is_directory(status))
        return say("保存フォルダがフォルダではありません", "The save folder is not a folder");
    // Permission bits do not tell (ACLs, read-only mounts): a probe file does.
    auto probe = path / fmt::format(".orvane-write-test-{}", ::getpid());
    bool writable = false;
    {
        std::ofstream file(probe, std::ios::binary | std::ios::trunc);
        writable = file.good();
    }
    std::filesystem::remove(probe, error);
    if (!writable)
        return say("保存フォルダに書き込めません", "The save folder cannot be written to");
    return std::nullopt;
}

std::expected<void, std::string> set_save_dir(settings::SettingsState& state, std::string_view path)
{
    std::filesystem::path folder { std::string(path) };
    if (auto refusal = save_dir_refusal(folder, state.ui_language_flag().english()))
        return std::unexpected(*refusal);
    return state.update([&folder](settings::AppSettings& next) { next.save_dir = folder; });
}

std::expected<void, std::string> set_autostart(const platform::StartEntries& entries,
    const std::expected<std::filesystem::path, std::string>& executable, bool enabled,
    const std::function<void(std::string_view)>& log)
{
    if (executable) {
        if (auto task = entries.register_task(*executable, enabled); !task && log)
            log(fmt::format("[autostart] task set({}) failed: {}", enabled, task.error()));
    }
    if (!enabled)
        return entries.write_run_entry(false, executable.value_or(std::filesystem::path {}));
    if (!executable)
        return std::unexpected(executable.error());
    return entries.write_run_entry(true, *executable);
}

platform::ThemeVariant titlebar_theme(std::string_view mode)
{
    if (mode == "light")
        return platform::ThemeVariant::light;
    if (mode == "dark")
        return platform::ThemeVariant::dark;
    return platform::ThemeVariant::none;
}

bool autostart_on(const platform::StartEntries& entries)
{
    return entries.read_run_entry().has_value() || entries.task_exists();
}

}
