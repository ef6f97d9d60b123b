#include "input/desktop/module.h"

#include "commands/owner_8.generated.h"
#include "commands/events.generated.h"
#include "input/desktop/color_picker.h"
#include "input/desktop/cursor_warps.h"
#include "input/desktop/dialog_snap.h"
#include "input/desktop/palette.h"
#include "input/desktop/seam_stick.h"
#include "input/desktop/shell_helpers.h"
#include "input/module.h"
#include "settings/settings_effects.h"
#include "library/face.h"
#include "library/save_folder.h"
#include "settings/face.h"
#include "settings/settings_store.h"
#include "shell/window_labels.h"

#include "base/logs.h"

#include <future>
#include <memory>
#include <nlohmann/json.hpp>

namespace orvane::input {

namespace {

    library::SaveFolderFields save_fields(commands::StateRegistry& states)
    {
        auto* settings = settings::settings_state(states);
        if (!settings)
            return {};
        auto record = settings->current();
        return { record.save_dir, record.save_dir_2, record.save_dir_3, record.save_slot };
    }

    // What pages see files of: the library and what the user handed over
    // (the one check of a page's paths), and the documents folder.
    std::expected<void, std::string> admit_helper_path(commands::StateRegistry& states, const platform::Folders& folders,
        const fs::path& path, const std::optional<std::string>& token)
    {
        if (auto local = folders.local_data(); local && library::lies_within(path, *local / "documents"))
            return {};
        return library::admit_page_path(states, library::path_text(path), token);
    }

    std::vector<fs::path> notices_candidates(const platform::Folders& folders)
    {
        constexpr std::string_view name = "THIRD-PARTY-NOTICES.txt";
        std::vector<fs::path> out;
        auto executable = folders.executable();
        if (!executable || !executable->has_parent_path())
            return out;
        auto folder = executable->parent_path();
        // The installed layout's resource folder first, then beside the executable.
        out.push_back(folder.parent_path() / "share" / "orvane" / name);
        out.push_back(folder / name);
        return out;
    }

    // The helpers' folders from the settings and the desktop's folders.
    class SettingsHelperFolders final : public HelperFolders {
    public:
        SettingsHelperFolders(commands::StateRegistry& states, const platform::Folders& folders)
            : m_states(states)
            , m_folders(folders)
        {
        }
        std::expected<void, std::string> admit(const fs::path& path, const std::optional<std::string>& token) override
        {
            return admit_helper_path(m_states, m_folders, path, token);
        }
        std::expected<fs::path, std::string> active_save_dir() override
        {
            return library::active_save_dir(save_fields(m_states), m_folders);
        }
        std::vector<fs::path> notices_candidates() override { return input::notices_candidates(m_folders); }
        bool english() override
        {
            auto* settings = settings::settings_state(m_states);
            return settings && settings->ui_language_flag().english();
        }

    private:
        commands::StateRegistry& m_states;
        const platform::Folders& m_folders;
    };

    void fill_shell_helpers(commands::ModuleFill& fill, const DesktopToolInputs& inputs)
    {
        using namespace commands;
        auto& states = inputs.states;
        auto& folders = inputs.folders;
        auto helpers = std::make_shared<ShellHelpers>(ShellHelperSeams {
            .file_manager = *inputs.file_manager,
            .folders = std::make_shared<SettingsHelperFolders>(states, folders),
        });
        fill.state(helpers);
        ORVANE_BODY(fill, open_save_folder) = [helpers](OpenSaveFolderArgs&&) -> Result<void> {
            return helpers->open_save_folder();
        };
        ORVANE_BODY(fill, reveal_in_folder) = [helpers](RevealInFolderArgs&& args) -> Result<void> {
            return helpers->reveal_in_folder(args.path, args.token);
        };
        ORVANE_BODY(fill, open_path_default) = [helpers](OpenPathDefaultArgs&& args) -> Result<void> {
            return helpers->open_path_default(args.path, args.token);
        };
        ORVANE_BODY(fill, show_file_properties) = [helpers](ShowFilePropertiesArgs&& args) -> Result<void> {
            return helpers->show_file_properties(args.path, args.token);
        };
        ORVANE_BODY(fill, open_third_party_notices) = [helpers](OpenThirdPartyNoticesArgs&&) -> Result<void> {
            return helpers->open_third_party_notices();
        };
    }

    // The palette in the desktop's local data folder, synced as the settings
    // say, its changes told to every page.
    class DesktopPaletteHost final : public PaletteHost {
    public:
        DesktopPaletteHost(commands::StateRegistry& states, const platform::Folders& folders, shell::Shell* shell)
            : m_states(states)
            , m_folders(folders)
            , m_shell(shell)
        {
        }
        std::optional<fs::path> local_data() override
        {
            auto local = m_folders.local_data();
            return local ? std::optional(*local) : std::nullopt;
        }
        bool sync_enabled() override
        {
            auto* settings = settings::settings_state(m_states);
            return settings && settings->current().palette_sync_enabled;
        }
        void changed() override
        {
            if (m_shell)
                commands::emit(*m_shell, commands::event::palette_changed);
        }

    private:
        commands::StateRegistry& m_states;
        const platform::Folders& m_folders;
        shell::Shell* m_shell;
    };

    void fill_palette(commands::ModuleFill& fill, const DesktopToolInputs& inputs)
    {
        using namespace commands;
        auto& states = inputs.states;
        auto& folders = inputs.folders;
        shell::Shell* shell = inputs.shell;
        auto palette = std::make_shared<Palette>(PaletteSeams {
            .host = std::make_shared<DesktopPaletteHost>(states, folders, shell),
            .log = [](std::string_view line) { base::geom_log(line); },
        });
        fill.state(palette);
        ORVANE_BODY(fill, palette_get) = [palette](PaletteGetArgs&&) { return palette->get(); };
        ORVANE_BODY(fill, palette_add) = [palette](PaletteAddArgs&& args) { return palette->add(args.hex); };
        ORVANE_BODY(fill, palette_set) = [palette](PaletteSetArgs&& args) { return palette->set(args.colors); };
        fill.effect(settings::effect::switch_palette_sync,
            std::function<void(bool, bool)>([palette](bool was, bool now) { palette->switch_sync(was, now); }));
    }

    std::optional<MainWindowMetrics> main_window_metrics(shell::Shell& shell, platform::PointerWarp& pointer)
    {
        auto scale = shell.window_scale_factor(shell::main_window_label);
        auto window = shell.native_window(shell::main_window_label);
        if (!scale || !window)
            return std::nullopt;
        auto origin = pointer.client_origin(*window);
        if (!origin)
            return std::nullopt;
        return MainWindowMetrics { .scale = double(*scale), .client_x = double(origin->x), .client_y = double(origin->y) };
    }

    // The main window's scale and client origin through the shell.
    class ShellMainWindowGauge final : public MainWindowGauge {
    public:
        ShellMainWindowGauge(shell::Shell* shell, platform::PointerWarp& pointer)
            : m_shell(shell)
            , m_pointer(pointer)
        {
        }
        std::optional<MainWindowMetrics> main_window() override
        {
            return m_shell ? main_window_metrics(*m_shell, m_pointer) : std::nullopt;
        }

    private:
        shell::Shell* m_shell;
        platform::PointerWarp& m_pointer;
    };

    void fill_cursor_warps(commands::ModuleFill& fill, const DesktopToolInputs& inputs)
    {
        using namespace commands;
        shell::Shell* shell = inputs.shell;
        platform::PointerWarp* pointer = inputs.pointer;
        auto warps = std::make_shared<CursorWarps>(CursorWarpSeams {
            .pointer = *pointer,
            .gauge = std::make_shared<ShellMainWindowGauge>(shell, *pointer),
        });
        fill.state(warps);
        ORVANE_BODY(fill, warp_cursor_by) = [warps](WarpCursorByArgs&& args) { return warps->warp_by(args.dx, args.dy); };
        ORVANE_BODY(fill, warp_cursor_by_phys)
            = [warps](WarpCursorByPhysArgs&& args) { return warps->warp_by_phys(args.dx, args.dy); };
        ORVANE_BODY(fill, warp_cursor_client)
            = [warps](WarpCursorClientArgs&& args) { return warps->warp_client(args.x, args.y); };
        if (!shell || !inputs.dialogs)
            return;
        auto snap = std::make_shared<DialogSnap>(DialogSnapSeams {
            .dialogs = *inputs.dialogs,
            .pointer = *pointer,
            .clock = inputs.clock,
            .on_main = [shell](std::function<void()> task) {
                return shell->call_on_main([task = std::move(task)] {
                    task();
                    return true;
                }).has_value();
            },
            .log = [](std::string_view line) { base::geom_log(line); },
        });
        fill.state(snap);
        ORVANE_BODY(fill, snap_cursor_to_dialog_button) = [snap](SnapCursorToDialogButtonArgs&& args) -> Result<void> {
            snap->snap(args.prefer_cancel);
            return {};
        };
    }

    void fill_color_picker(commands::ModuleFill& fill, const DesktopToolInputs& inputs)
    {
        using namespace commands;
        shell::Shell* shell = inputs.shell;
        auto picker = std::make_shared<ColorPicker>(PickerSeams {
            .screen = *inputs.screen,
            .open_window = inputs.open_pick_window,
            .now_ms = [] {
                return std::uint64_t(std::chrono::duration_cast<std::chrono::milliseconds>(
                    std::chrono::steady_clock::now().time_since_epoch())
                        .count());
            },
            .wheel = [shell](const platform::PickInput& input) {
                if (shell)
                    commands::emit(*shell, commands::event::pick_color_wheel,
                        Json { { "x", input.at.x }, { "y", input.at.y }, { "delta", input.delta }, { "ctrl", input.ctrl } });
            },
            .error_line = [](std::string_view line) { base::stderr_line(line); },
        });
        fill.state(picker);
        ORVANE_BODY(fill, pick_screen_color) = [picker](PickScreenColorArgs&& args) -> Result<std::optional<std::string>> {
            return picker->pick(args.current ? parse_hex_color(*args.current) : std::nullopt);
        };
    }

    // The drop report on the page's channel: "result" first, then the point.
    std::string drop_report(const shell::FileDragReport& report)
    {
        nlohmann::ordered_json out;
        out["result"] = report.end == shell::DragEnd::dropped ? "Dropped" : "Cancel";
        out["x"] = report.x;
        out["y"] = report.y;
        return out.dump();
    }

    // The drag runs on the main thread; the command's worker waits for its end.
    commands::Result<bool> drag_files_out(shell::Shell& shell, commands::StartFileDragArgs args)
    {
        if (args.items.empty())
            return std::unexpected(std::string("no items to drag"));
        auto reply = std::make_shared<std::promise<commands::Result<bool>>>();
        auto answer = reply->get_future();
        shell.run_on_main([&shell, reply, args = std::move(args)]() mutable {
            auto channel = args.on_event;
            auto started = shell.start_file_drag(
                channel.window_label(), args.items, args.icon, [reply, channel](shell::FileDragReport report) {
                    channel.send(drop_report(report));
                    reply->set_value(true);
                });
            if (!started)
                return reply->set_value(std::unexpected(started.error()));
            if (*started == shell::FileDragStart::skipped_button_up) {
                base::log_diag("[filedrag] skipped: left button already released before DoDragDrop (click, not drag)");
                reply->set_value(false);
            }
        });
        reply.reset(); // a task the loop drops takes the last promise with it
        try {
            return answer.get();
        } catch (const std::future_error&) {
            return std::unexpected(std::string("receiving on a closed channel"));
        }
    }

}

void fill_desktop_tools(commands::ModuleFill& fill, DesktopToolInputs inputs)
{
    auto stick = std::make_shared<SeamStick>(SeamStickSeams {
        .barriers = inputs.barriers,
        .clock = inputs.clock,
        .log = [](std::string_view line) { base::geom_log(line); },
        .error_line = [](std::string_view line) { base::stderr_line(line); },
    });
    fill.state(stick);
    fill.exit_step("release_seam_stick", [stick] { stick->stop(); });
    if (inputs.file_manager)
        fill_shell_helpers(fill, inputs);
    fill_palette(fill, inputs);
    if (inputs.pointer)
        fill_cursor_warps(fill, inputs);
    if (inputs.screen && inputs.open_pick_window)
        fill_color_picker(fill, inputs);
    if (auto* shell = inputs.shell)
        ORVANE_BODY(fill, start_file_drag) = [shell](commands::StartFileDragArgs&& args) -> commands::Result<bool> {
            return drag_files_out(*shell, std::move(args));
        };
}

commands::ModuleRow desktop_tools_row()
{
    return { "desktop", module_owner, [](commands::ModuleFill& fill, commands::ModuleContext& c) {
                auto& platform = c.platform;
                fill_desktop_tools(fill,
                    { .folders = *platform.folders,
                        .states = c.states,
                        .shell = &c.shell,
                        .file_manager = platform.file_manager.get(),
                        .pointer = platform.pointer_warp.get(),
                        .dialogs = platform.own_dialogs.get(),
                        .barriers = platform.pointer_barriers.get(),
                        .clock = *platform.clock,
                        .screen = platform.screen_grab.get(),
                        .open_pick_window = platform.screen_grab ? &platform::open_linux_pick_window : nullptr });
            } };
}

}
