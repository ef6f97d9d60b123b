#include "library/module.h"

#include "commands/owner_10.generated.h"
#include "library/capture_seam.h"
#include "library/folder_files.h"
#include "library/library.h"
#include "library/listing.h"
#include "library/reachability.h"
#include "library/search.h"
#include "settings/settings_store.h"

#include <iostream>

namespace orvane::library {

namespace {

    using commands::Result;
    using commands::StepOutcome;
    using Outcome = std::expected<StepOutcome, std::string>;

    // Until the OCR subsystem fills it, every recognition fails, so no row is
    // written and the images are tried again once an engine is there.
    class NoRecognizer final : public Recognizer {
    public:
        std::expected<std::string, std::string> recognize(std::span<const std::uint8_t>) override
        {
            return std::unexpected(std::string("no OCR engine: not available yet"));
        }
    };

    // What the library's state owns, in the order it must be torn down.
    struct LibraryHost {
        std::unique_ptr<platform::ImageCodec> codec = platform::make_linux_image_codec();
        std::unique_ptr<platform::VideoFrames> video = platform::make_linux_video_frames();
        NoRecognizer recognizer;
        base::UiLanguageFlag japanese; // before the settings are managed
        std::unique_ptr<Library> library;
    };

    SaveFolderFields fields_of(const settings::AppSettings& settings)
    {
        return { settings.save_dir, settings.save_dir_2, settings.save_dir_3, settings.save_slot };
    }

    Library* library_of(const commands::AppHandle& app)
    {
        return app.states ? app.states->get<Library>() : nullptr;
    }

    template<class T> Result<T> no_library()
    {
        return std::unexpected(std::string("library not ready"));
    }

    void fill_reading_bodies(commands::ModuleFill& fill)
    {
        ORVANE_BODY(fill, list_captures) = [](commands::ListCapturesArgs&& args) -> Result<std::vector<CaptureEntry>> {
            auto* library = library_of(args.app);
            if (!library)
                return no_library<std::vector<CaptureEntry>>();
            auto dir = library->save_dir();
            if (!dir)
                return std::unexpected(dir.error());
            return list_captures(*dir, args.subdir, library->codec());
        };
        ORVANE_BODY(fill, list_library_subfolders)
            = [](commands::ListLibrarySubfoldersArgs&& args) -> Result<std::vector<std::string>> {
            auto* library = library_of(args.app);
            if (!library)
                return no_library<std::vector<std::string>>();
            auto dir = library->save_dir();
            if (!dir)
                return std::unexpected(dir.error());
            return list_library_subfolders(*dir);
        };
        ORVANE_BODY(fill, search_captures)
            = [](commands::SearchCapturesArgs&& args) -> Result<std::vector<CaptureEntry>> {
            auto* library = library_of(args.app);
            if (!library)
                return no_library<std::vector<CaptureEntry>>();
            return search_captures(*library, args.query);
        };
        ORVANE_BODY(fill, list_folder_files)
            = [](commands::ListFolderFilesArgs&& args) -> Result<std::vector<FolderFileEntry>> {
            auto* library = library_of(args.app);
            if (!library)
                return no_library<std::vector<FolderFileEntry>>();
            auto dir = library->save_dir();
            if (!dir)
                return std::unexpected(dir.error());
            return list_folder_files(*dir, args.subdir, library->language());
        };
        ORVANE_BODY(fill, stat_files) = [](commands::StatFilesArgs&& args) -> Result<std::vector<FolderFileEntry>> {
            return stat_files(args.paths);
        };
        ORVANE_BODY(fill, path_reachable_quick) = [](commands::PathReachableQuickArgs&& args) -> Result<bool> {
            return path_reachable_quick(args.path, probe_limit(args.timeout_ms));
        };
        ORVANE_BODY(fill, get_thumbnail) = [](commands::GetThumbnailArgs&& args) -> Result<std::string> {
            auto* library = library_of(args.app);
            if (!library)
                return no_library<std::string>();
            return library->thumbnails().get_thumbnail(args.path, args.max_size);
        };
        ORVANE_BODY(fill, get_full_image) = [](commands::GetFullImageArgs&& args) -> Result<std::string> {
            auto* library = library_of(args.app);
            if (!library)
                return no_library<std::string>();
            // A page may read only what the library shows: the save folders
            // and the board (whose copies the stash holds).
            if (!library->admits(args.path))
                return std::unexpected(library->outside_text(args.path));
            return library->thumbnails().get_full_image(
                args.path, library->language().pick("画像の読み込みに失敗: ", "Failed to load the image: "));
        };
    }

    void fill_board_bodies(commands::ModuleFill& fill)
    {
        ORVANE_BODY(fill, workspace_board_load)
            = [](commands::WorkspaceBoardLoadArgs&& args) -> Result<std::vector<std::string>> {
            auto* library = library_of(args.app);
            if (!library)
                return no_library<std::vector<std::string>>();
            return library->board().load();
        };
        ORVANE_BODY(fill, workspace_board_save) = [](commands::WorkspaceBoardSaveArgs&& args) -> Result<void> {
            auto* library = library_of(args.app);
            if (!library)
                return no_library<void>();
            return library->board().save(args.paths);
        };
        ORVANE_BODY(fill, workspace_stash_files) = [](commands::WorkspaceStashFilesArgs&& args) -> Result<void> {
            if (auto* library = library_of(args.app))
                library->board().stash(args.paths);
            return {};
        };
        ORVANE_BODY(fill, workspace_forget_files) = [](commands::WorkspaceForgetFilesArgs&& args) -> Result<void> {
            if (auto* library = library_of(args.app))
                library->board().forget(args.paths);
            return {};
        };
        ORVANE_BODY(fill, workspace_clear_stash) = [](commands::WorkspaceClearStashArgs&& args) -> Result<void> {
            if (auto* library = library_of(args.app))
                library->board().clear_stash();
            return {};
        };
    }

}

void index_saved_file(const commands::StateRegistry& states, std::string path)
{
    if (auto* library = states.get<Library>())
        library->spawn_index_file(std::move(path));
}

void fill_module(commands::ModuleFill& fill, ModuleInputs in)
{
    fill_reading_bodies(fill);
    fill_board_bodies(fill);
    ORVANE_BODY(fill, capture_entry) = [](commands::CaptureEntryArgs&& args) -> Result<std::optional<CaptureEntry>> {
        static const auto codec = platform::make_linux_image_codec();
        return capture_entry(args.path, *codec);
    };

    auto host = std::make_shared<LibraryHost>();
    auto& states = in.states;
    auto& effects = in.effects;
    host->library = std::make_unique<Library>(LibraryServices {
        .folders = &in.folders,
        .save_fields =
            [&states] {
                auto* settings = states.get<settings::SettingsState>();
                return settings ? fields_of(settings->current()) : SaveFolderFields {};
            },
        .language = [&states, fallback = &host->japanese]() -> const base::UiLanguageFlag& {
            auto* settings = states.get<settings::SettingsState>();
            return settings ? settings->ui_language_flag() : *fallback;
        },
        .bump_rev = [&effects] { effects.call(settings::effect::bump_library_rev); },
        .codec = host->codec.get(),
        .video = host->video.get(),
        .recognizer = &host->recognizer,
        .log = &std::cerr,
    });
    fill.state(std::shared_ptr<Library>(host, host->library.get()));

    Library& library = *host->library;
    fill.effect(settings::effect::start_library_watcher, std::function<void()>([&library] { library.watcher().start(); }));
    fill.startup_step("prune_workspace_cache", [&library]() -> Outcome {
        library.board().prune();
        return StepOutcome::go_on;
    });
    fill.startup_step("start_library_watcher", [&library]() -> Outcome {
        library.watcher().start();
        return StepOutcome::go_on;
    });
    fill.startup_step("open_index", [&library]() -> Outcome {
        if (auto opened = library.open_index(); !opened)
            library.log() << "[index] init failed: " << opened.error() << '\n';
        return StepOutcome::go_on;
    });
    fill.startup_step("index_backfill", [&library]() -> Outcome {
        if (library.index().is_open())
            library.backfill();
        return StepOutcome::go_on;
    });
}

}
