#include "library/module.h"

#include "platform/process.h"

#include "commands/layer_state.h"
#include "commands/owner_10.generated.h"
#include "library/face.h"
#include "library/clipboard_copy.h"
#include "library/drag_icon.h"
#include "library/file_moves.h"
#include "library/folder_files.h"
#include "library/foreground.h"
#include "library/library.h"
#include "library/listing.h"
#include "library/reachability.h"
#include "library/renamer.h"
#include "library/search.h"
#include "library/trash.h"
#include "ocr/face.h"
#include "base/logs.h"
#include "settings/face.h"
#include "windowing/face.h"

#include <fmt/format.h>

#include <unistd.h>

#include <thread>

namespace orvane::library {

namespace {

    using commands::Result;
    using commands::StepOutcome;
    using Outcome = std::expected<StepOutcome, std::string>;

    // The OCR subsystem's engine, looked up at each recognition: before the
    // OCR module is filled, or without it, every recognition fails, so no
    // row is written and the images are tried again once an engine is there.
    class OcrRecognizer final : public Recognizer {
    public:
        explicit OcrRecognizer(const commands::StateRegistry* states)
            : m_states(states)
        {
        }
        std::expected<std::string, std::string> recognize(
            std::span<const std::uint8_t> encoded_image, const StopRequested& stop_requested) override
        {
            if (!m_states)
                return std::unexpected(std::string("no OCR engine: not available yet"));
            return ocr::recognize_capture_text(*m_states, encoded_image, stop_requested);
        }
        void rest() override
        {
            if (m_states)
                ocr::release_capture_models(*m_states);
        }

    private:
        const commands::StateRegistry* m_states;
    };

    // What the library's state owns, in the order it must be torn down.
    struct LibraryHost {
        platform::ClipboardWriter* clipboard = nullptr;
        OcrRecognizer recognizer { nullptr };
        base::UiLanguageFlag japanese; // before the settings are managed
        std::unique_ptr<Library> library;
        std::unique_ptr<TrashBatches> trash;
        std::unique_ptr<Renamer> renamer;
    };

    // The foreground tracker, managed by a start-up step once the desktop is
    // there. It owns only itself: as the library's, it would keep the whole
    // library (its index and watcher threads) up until long after the OCR
    // module and the settings they read were let go.
    struct TrackerHost {
        std::unique_ptr<platform::WindowIdentity> identity;
        std::unique_ptr<ForegroundTracker> tracker;
    };

    // Runs `body` with the library's host, or answers that it is not ready.
    template<class F> auto with_host(const commands::AppHandle& app, F&& body)
    {
        using R = decltype(body(std::declval<LibraryHost&>()));
        auto* host = app.states ? app.states->get<LibraryHost>() : nullptr;
        if (!host)
            return R(std::unexpected(std::string("library not ready")));
        return body(*host);
    }

    template<class F> auto with_library(const commands::AppHandle& app, F&& body)
    {
        return with_host(app, [&](LibraryHost& host) { return body(*host.library); });
    }

    // The folder a listing reads, then the listing.
    template<class F> auto in_save_dir(const commands::AppHandle& app, F&& body)
    {
        return with_library(app, [&](Library& library) -> decltype(body(library, fs::path())) {
            auto dir = library.save_dir();
            if (!dir)
                return std::unexpected(dir.error());
            return body(library, *dir);
        });
    }

    SaveFolderFields fields_of(const settings::AppSettings& settings)
    {
        return { settings.save_dir, settings.save_dir_2, settings.save_dir_3, settings.save_slot };
    }

    TransferMode take_transfer_mode(const commands::AppHandle& app)
    {
        auto* layer = app.states ? app.states->get<commands::CommandLayerState>() : nullptr;
        if (!layer)
            return TransferMode::automatic;
        switch (layer->drop_modifier.exchange(commands::DropModifier::none)) {
        case commands::DropModifier::ctrl:
            return TransferMode::copy;
        case commands::DropModifier::shift:
            return TransferMode::move;
        default:
            return TransferMode::automatic;
        }
    }

    void fill_reading_bodies(commands::ModuleFill& fill)
    {
        ORVANE_BODY(fill, list_captures) = [](commands::ListCapturesArgs&& args) {
            return in_save_dir(args.app, [&](Library&, const fs::path& dir) {
                return list_captures(dir, args.subdir, args.limit);
            });
        };
        ORVANE_BODY(fill, list_library_subfolders) = [](commands::ListLibrarySubfoldersArgs&& args) {
            return in_save_dir(args.app, [](Library&, const fs::path& dir) { return list_library_subfolders(dir); });
        };
        ORVANE_BODY(fill, list_folder_files) = [](commands::ListFolderFilesArgs&& args) {
            return in_save_dir(args.app, [&](Library& library, const fs::path& dir) {
                return list_folder_files(dir, args.subdir, library.language());
            });
        };
        ORVANE_BODY(fill, search_captures) = [](commands::SearchCapturesArgs&& args) {
            return with_library(args.app, [&](Library& library) { return search_captures(library, args.query); });
        };
        ORVANE_BODY(fill, capture_entry)
            = [](commands::CaptureEntryArgs&& args) -> Result<std::optional<CaptureEntry>> {
            if (auto admitted = admit_page_path(args.app, args.path, args.token); !admitted)
                return std::unexpected(std::move(admitted.error()));
            return capture_entry(args.path);
        };
        ORVANE_BODY(fill, stat_files) = [](commands::StatFilesArgs&& args) -> Result<std::vector<FolderFileEntry>> {
            if (auto admitted = admit_page_paths(args.app, args.paths, args.tokens); !admitted)
                return std::unexpected(std::move(admitted.error()));
            return stat_files(args.paths);
        };
        ORVANE_BODY(fill, path_reachable_quick) = [](commands::PathReachableQuickArgs&& args) -> Result<bool> {
            return path_reachable_quick(args.path, probe_limit(args.timeout_ms));
        };
        ORVANE_BODY(fill, get_thumbnail) = [](commands::GetThumbnailArgs&& args) {
            return with_library(args.app, [&](Library& library) -> Result<std::string> {
                if (auto admitted = admit_page_path(args.app, args.path, args.token); !admitted)
                    return std::unexpected(std::move(admitted.error()));
                return library.thumbnails().get_thumbnail(args.path, args.max_size);
            });
        };
        ORVANE_BODY(fill, get_full_image) = [](commands::GetFullImageArgs&& args) {
            return with_library(args.app, [&](Library& library) -> Result<std::string> {
                // A page reads only what the library shows: the save folders
                // and the board (whose copies the stash holds).
                if (!library.admits(args.path))
                    return std::unexpected(library.outside_text(args.path));
                return library.thumbnails().get_full_image(
                    args.path, library.language().pick("画像の読み込みに失敗: ", "Failed to load the image: "));
            });
        };
        ORVANE_BODY(fill, drag_icon_file) = [](commands::DragIconFileArgs&& args) {
            return with_library(args.app, [&](Library& library) -> Result<std::string> {
                if (auto admitted = admit_page_path(args.app, args.path, args.token); !admitted)
                    return std::unexpected(std::move(admitted.error()));
                // A folder of this process's own: another instance of the
                // user draws icons of the same names.
                auto folder = library.drag_icons().path();
                if (!folder)
                    return std::unexpected(folder.error());
                auto icon = drag_icon_file(args.path, args.max_size, *folder, library.codec(), &library.language());
                if (!icon)
                    return std::unexpected(icon.error());
                return path_text(*icon);
            });
        };
    }

    void fill_writing_bodies(commands::ModuleFill& fill)
    {
        ORVANE_BODY(fill, import_paths) = [](commands::ImportPathsArgs&& args) {
            return in_save_dir(args.app, [&](Library& library, const fs::path&) -> Result<ImportResult> {
                // Only what the user dropped or chose comes in.
                if (auto admitted = admit_page_paths(args.app, args.paths, args.tokens); !admitted)
                    return std::unexpected(std::move(admitted.error()));
                // Taken only once the save folder is known, so a failed
                // import leaves the recorded modifier for the next one.
                return import_paths(library, args.paths, args.subdir, take_transfer_mode(args.app));
            });
        };
        ORVANE_BODY(fill, move_captures) = [](commands::MoveCapturesArgs&& args) {
            return with_library(args.app, [&](Library& library) -> Result<std::uint64_t> {
                // The captures come from the library, the folder from the user.
                if (auto admitted = admit_page_paths(args.app, { &args.dest, 1 }, args.tokens); !admitted)
                    return std::unexpected(std::move(admitted.error()));
                return move_captures(library, args.paths, args.dest);
            });
        };
        ORVANE_BODY(fill, delete_captures) = [](commands::DeleteCapturesArgs&& args) {
            return with_host(args.app, [&](LibraryHost& host) { return host.trash->delete_paths(*host.library, args.paths); });
        };
        ORVANE_BODY(fill, delete_capture) = [](commands::DeleteCaptureArgs&& args) {
            return with_host(args.app, [&](LibraryHost& host) { return host.trash->delete_paths(*host.library, { args.path }); });
        };
        ORVANE_BODY(fill, restore_batch) = [](commands::RestoreBatchArgs&& args) {
            return with_host(args.app, [&](LibraryHost& host) { return host.trash->restore(*host.library, args.batch_id); });
        };
        auto rename = [](const commands::AppHandle& app, const std::vector<RenamePair>& items) {
            return with_host(app, [&](LibraryHost& host) { return host.renamer->rename_files(*host.library, items); });
        };
        ORVANE_BODY(fill, rename_files) = [rename](commands::RenameFilesArgs&& args) { return rename(args.app, args.items); };
        ORVANE_BODY(fill, rename_files_inplace)
            = [rename](commands::RenameFilesInplaceArgs&& args) { return rename(args.app, args.items); };
        ORVANE_BODY(fill, undo_last_rename) = [](commands::UndoLastRenameArgs&& args) {
            return with_host(args.app, [](LibraryHost& host) { return host.renamer->undo_last(*host.library); });
        };
    }

    void fill_clipboard_bodies(commands::ModuleFill& fill)
    {
        ORVANE_BODY(fill, copy_files_to_clipboard) = [](commands::CopyFilesToClipboardArgs&& args) {
            return with_host(args.app, [&](LibraryHost& host) -> Result<void> {
                if (auto admitted = host.library->admit(args.paths); !admitted)
                    return std::unexpected(std::move(admitted.error()));
                return copy_files_to_clipboard(*host.clipboard, args.paths, host.library->language());
            });
        };
        ORVANE_BODY(fill, copy_capture_to_clipboard) = [](commands::CopyCaptureToClipboardArgs&& args) {
            return with_host(args.app, [&](LibraryHost& host) -> Result<void> {
                if (auto admitted = host.library->admit({ &args.path, 1 }); !admitted)
                    return std::unexpected(std::move(admitted.error()));
                return copy_capture_to_clipboard(
                    *host.clipboard, args.path, host.library->codec(), &host.library->language());
            });
        };
        ORVANE_BODY(fill, copy_png_data_url_to_clipboard) = [](commands::CopyPngDataUrlToClipboardArgs&& args) {
            return with_host(args.app, [&](LibraryHost& host) -> Result<bool> {
                if (args.file_path && !host.library->admits(*args.file_path))
                    return std::unexpected(host.library->outside_text(*args.file_path));
                auto temporary = host.library->folders().temporary();
                if (!temporary)
                    return std::unexpected(temporary.error());
                return copy_png_data_url_to_clipboard(*host.clipboard,
                    { std::move(args.base64_png), std::move(args.file_path), std::move(args.file_name) }, *temporary,
                    host.library->codec(), std::chrono::system_clock::now(), &host.library->language());
            });
        };
    }

    void fill_board_bodies(commands::ModuleFill& fill)
    {
        ORVANE_BODY(fill, workspace_board_load) = [](commands::WorkspaceBoardLoadArgs&& args) {
            return with_library(args.app, [](Library& library) -> Result<std::vector<std::string>> { return library.board().load(); });
        };
        // What the board holds the library admits: a page puts on it only
        // what it holds already, library files and what the user handed over.
        ORVANE_BODY(fill, workspace_board_save) = [](commands::WorkspaceBoardSaveArgs&& args) {
            return with_library(args.app, [&](Library& library) -> Result<void> {
                if (auto admitted = admit_page_paths(args.app, args.paths, args.tokens); !admitted)
                    return std::unexpected(std::move(admitted.error()));
                return library.board().save(args.paths);
            });
        };
        ORVANE_BODY(fill, workspace_stash_files) = [](commands::WorkspaceStashFilesArgs&& args) {
            return with_library(args.app, [&](Library& library) -> Result<void> {
                if (auto admitted = admit_page_paths(args.app, args.paths, args.tokens); !admitted)
                    return std::unexpected(std::move(admitted.error()));
                library.board().stash(args.paths);
                return {};
            });
        };
        ORVANE_BODY(fill, workspace_forget_files) = [](commands::WorkspaceForgetFilesArgs&& args) {
            return with_library(args.app, [&](Library& library) -> Result<void> {
                library.board().forget(args.paths);
                return {};
            });
        };
        ORVANE_BODY(fill, workspace_clear_stash) = [](commands::WorkspaceClearStashArgs&& args) {
            return with_library(args.app, [](Library& library) -> Result<void> {
                library.board().clear_stash();
                return {};
            });
        };
    }

}

void fill_module(commands::ModuleFill& fill, ModuleInputs in)
{
    fill_reading_bodies(fill);
    fill_writing_bodies(fill);
    fill_board_bodies(fill);
    fill_clipboard_bodies(fill);

    auto host = std::make_shared<LibraryHost>();
    host->clipboard = &in.clipboard;
    host->recognizer = OcrRecognizer(&in.states);
    auto& states = in.states;
    auto& effects = in.effects;
    host->library = std::make_unique<Library>(LibraryServices {
        .folders = &in.folders,
        .save_fields =
            [&states] {
                auto record = settings::settings_now(states);
                return record ? fields_of(*record) : SaveFolderFields {};
            },
        .language = [&states, fallback = &host->japanese]() -> const base::UiLanguageFlag& {
            auto* language = settings::ui_language(states);
            return language ? *language : *fallback;
        },
        .bump_rev = [&effects] { effects.call(settings::effect::bump_library_rev); },
        .codec = &in.codec,
        .video = in.video,
        .recognizer = &host->recognizer,
        .emit = [&events = in.events](std::string_view event, std::string payload) { events.emit(event, std::move(payload)); },
    });
    host->trash = std::make_unique<TrashBatches>(
        in.recycle_bin, [](std::chrono::milliseconds wait) { std::this_thread::sleep_for(wait); });
    const auto& local = host->library->local_data();
    host->renamer = std::make_unique<Renamer>(local ? std::optional(*local / "rename-journal.json") : std::nullopt,
        [library = host->library.get()](RenameProgress step) {
            library->emit("batch-progress",
                fmt::format(R"({{"kind":"rename","phase":"run","done":{},"total":{}}})", step.done, step.total));
        },
        windowing::taskbar_link(in.states));
    fill.state(std::shared_ptr<Library>(host, host->library.get()));
    fill.state(host);

    Library& library = *host->library;
    Renamer& renamer = *host->renamer;
    ORVANE_BODY(fill, has_rename_undo) = [&renamer]() -> Result<bool> { return renamer.has_undo(); };
    fill.effect(settings::effect::start_library_watcher, std::function<void()>([&library] { library.watcher().start(); }));
    fill.startup_step("start_foreground_tracker", [&states]() -> Outcome {
        auto identity = platform::make_x11_window_identity();
        if (!identity) {
            base::stderr_line("[rename] foreground tracker: " + identity.error());
            return StepOutcome::go_on;
        }
        auto owner = std::make_shared<TrackerHost>();
        owner->identity = std::move(*identity);
        owner->tracker = std::make_unique<ForegroundTracker>(*owner->identity, std::uint32_t(::getpid()));
        owner->tracker->start();
        states.manage(std::shared_ptr<ForegroundTracker>(owner, owner->tracker.get()));
        return StepOutcome::go_on;
    });
    fill.startup_step("prune_workspace_cache", [&library]() -> Outcome {
        library.board().prune();
        // Drag icons of instances that ended without clearing up.
        if (auto temporary = library.folders().temporary())
            base::ProcessFolder::sweep(*temporary, drag_icon_folder_prefix, platform::process_alive);
        return StepOutcome::go_on;
    });
    fill.startup_step("start_library_watcher", [&library, &renamer]() -> Outcome {
        // Files an interrupted rename left under temporary names come back
        // before the library is first listed.
        if (auto put_back = renamer.recover(); put_back > 0)
            base::stderr_line(fmt::format("[rename] put back {} files left by an interrupted rename", put_back));
        library.watcher().start();
        return StepOutcome::go_on;
    });
    fill.startup_step("open_index", [&library]() -> Outcome {
        if (auto opened = library.open_index(); !opened)
            base::stderr_line("[index] init failed: " + opened.error());
        return StepOutcome::go_on;
    });
    fill.startup_step("index_backfill", [&library]() -> Outcome {
        if (library.index().is_open())
            library.backfill();
        return StepOutcome::go_on;
    });
}

commands::ModuleRow module_row()
{
    return { "library", module_owner, [](commands::ModuleFill& fill, commands::ModuleContext& c) {
                auto& platform = c.platform;
                fill_module(fill,
                    { .folders = *platform.folders,
                        .codec = *platform.image_codec,
                        .video = platform.video_frames.get(),
                        .recycle_bin = *platform.recycle_bin,
                        .clipboard = *platform.clipboard_writer,
                        .states = c.states,
                        .effects = c.effects,
                        .events = c.events });
            } };
}

}
