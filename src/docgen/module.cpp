#include "docgen/module.h"

#include "base/logs.h"
#include "commands/owner_19.generated.h"
#include "docgen/doc_store.h"
#include "docgen/docx_export.h"
#include "docgen/export_file.h"
#include "docgen/print_window.h"
#include "base/threads.h"
#include "settings/face.h"
#include "shell/shell.h"

#include <memory>

namespace orvane::docgen {

namespace {

    using commands::Result;

    StoreEnv store_env(const ModuleInputs& in)
    {
        return {
            .local_data = [&folders = in.folders] { return folders.local_data(); },
            .english = [&states = in.states] { return settings::ui_english(states); },
            .log = [](std::string_view line) { base::geom_log(line); },
        };
    }

    // A page's export writes only where the user's save dialog chose: the
    // dialog gave the page a token for that one path.
    std::expected<void, std::string> admit_save_target(
        const ModuleInputs& in, const std::string& path, const std::optional<std::string>& token)
    {
        if (in.save_target_admitted && token && in.save_target_admitted(*token, path))
            return {};
        return std::unexpected(std::string(settings::ui_english(in.states)
                ? "The file can be saved only where the save dialog chose"
                : "保存ダイアログで選んだ場所にだけ保存できます"));
    }

    // The print window on the shell's windows: every call acts on the main
    // thread, waiting for it from a worker.
    class ShellPrintWindows final : public PrintWindows {
    public:
        ShellPrintWindows(shell::Shell& shell, std::function<std::optional<std::string>()> print_to_pdf)
            : m_shell(shell)
            , m_print_to_pdf(std::move(print_to_pdf))
            , m_close(std::make_shared<std::function<void()>>())
        {
            m_shell.add_window_event_handler([close = m_close](std::string_view label, shell::WindowEventKind kind) {
                if (label != print_label || kind != shell::WindowEventKind::close_requested)
                    return shell::WindowEventResponse::none;
                if (*close)
                    (*close)();
                return shell::WindowEventResponse::prevent_default;
            });
        }

        bool exists() override
        {
            return m_shell.call_on_main([&s = m_shell] { return s.has_window(print_label); }).value_or(false);
        }
        std::expected<void, std::string> create(
            std::string_view url, std::string_view title, const PrintPageHooks& hooks) override
        {
            shell::WindowDefinition definition;
            definition.label = std::string(print_label);
            definition.url = std::string(url);
            definition.title = std::string(title);
            definition.size = { 900, 1000 };
            definition.bridge = false;
            definition.drag_drop = false;
            definition.init_script = hooks.init_script;
            definition.allow_navigation = hooks.allow_navigation;
            definition.on_load = [on_load = hooks.on_load](shell::LoadPhase phase, std::string_view at) {
                on_load(phase == shell::LoadPhase::finished, at);
            };
            definition.print_to_pdf = m_print_to_pdf;
            definition.on_print_cancelled = hooks.on_print_cancelled;
            *m_close = hooks.on_close_request;
            return main([&s = m_shell, definition] { return s.create_window(definition); });
        }
        std::expected<void, std::string> navigate(std::string_view url) override
        {
            return main([&s = m_shell, url = std::string(url)] { return s.navigate_window(print_label, url); });
        }
        void show(std::string_view title) override
        {
            (void)main([&s = m_shell, title = std::string(title)]() -> std::expected<void, std::string> {
                (void)s.set_window_title(print_label, title);
                (void)s.set_window_maximized(print_label, false);
                (void)s.show_window(print_label);
                return s.focus_window(print_label);
            });
        }
        void hide() override
        {
            (void)main([&s = m_shell] { return s.hide_window(print_label); });
        }
        void destroy() override
        {
            (void)main([&s = m_shell] { return s.destroy_window(print_label); });
        }
        std::expected<bool, std::string> visible() override
        {
            return main_value([&s = m_shell] { return s.is_window_visible(print_label); });
        }
        std::expected<bool, std::string> dialog_shown() override
        {
            return main_value([&s = m_shell] { return s.has_shown_dialog(print_label); });
        }
        void evaluate(std::string_view script) override
        {
            (void)main([&s = m_shell, script = std::string(script)] { return s.evaluate_script(print_label, script); });
        }
        void post(std::function<void()> task) override { m_shell.post_to_main(std::move(task)); }
        void serve(std::function<std::optional<std::string>()> page) override
        {
            m_shell.set_sealed_page("print", std::move(page));
        }

    private:
        template<class F> std::expected<void, std::string> main(F task)
        {
            auto done = m_shell.call_on_main(std::move(task));
            return done ? *done : std::unexpected(std::string("the main thread did not answer"));
        }
        template<class F> std::expected<bool, std::string> main_value(F task)
        {
            auto done = m_shell.call_on_main(std::move(task));
            return done ? *done : std::unexpected(std::string("the main thread did not answer"));
        }

        shell::Shell& m_shell;
        std::function<std::optional<std::string>()> m_print_to_pdf;
        std::shared_ptr<std::function<void()>> m_close;
    };

    // The print window with what it runs on; its watchers end before it goes.
    struct Printing {
        std::unique_ptr<ShellPrintWindows> windows;
        base::TaskGroup jobs;
        std::unique_ptr<PrintWindow> window;
        ~Printing()
        {
            jobs.stop();
            (void)jobs.wait_idle(std::chrono::seconds(2));
        }
    };

    std::shared_ptr<Printing> printing(const ModuleInputs& in, StoreEnv store)
    {
        if (!in.shell)
            return nullptr;
        auto made = std::make_shared<Printing>();
        made->windows = std::make_unique<ShellPrintWindows>(*in.shell, in.print_to_pdf);
        auto* jobs = &made->jobs;
        made->window = std::make_unique<PrintWindow>(PrintEnv {
            .store = std::move(store),
            .windows = made->windows.get(),
            .clock = in.clock ? in.clock : &platform::system_clock(),
            .start_watcher = [jobs](std::function<void()> body) { jobs->start("ov-print-watch", std::move(body)); },
            .sleep = jobs->sleeper(),
            .stderr_line = [](std::string_view line) { base::stderr_line(line); },
        });
        return made;
    }

}

void fill_module(commands::ModuleFill& fill, ModuleInputs inputs)
{
    auto store = std::make_shared<const StoreEnv>(store_env(inputs));
    auto print = printing(inputs, *store);
    if (print)
        fill.state(print);
    ORVANE_BODY(fill, open_print_window) = [print](commands::OpenPrintWindowArgs&& args) -> Result<void> {
        if (!print)
            return std::unexpected(std::string("Could not open the print window: no windows"));
        return print->window->open(std::move(args.html), args.title);
    };

    ORVANE_BODY(fill, save_project) = [store](commands::SaveProjectArgs&& args) -> Result<DocMeta> {
        return save_project(*store, args.id, args.project, args.now_unix_ms);
    };
    ORVANE_BODY(fill, load_project) = [store](commands::LoadProjectArgs&& args) -> Result<DocProject> {
        return load_project(*store, args.id);
    };
    ORVANE_BODY(fill, delete_project) = [store](commands::DeleteProjectArgs&& args) -> Result<void> {
        return delete_project(*store, args.id);
    };
    ORVANE_BODY(fill, list_documents) = [store](commands::ListDocumentsArgs&&) -> Result<std::vector<DocMeta>> {
        return list_documents(*store);
    };
    ORVANE_BODY(fill, docgen_draft_save) = [store](commands::DocgenDraftSaveArgs&& args) -> Result<void> {
        return save_draft(*store, args.draft);
    };
    ORVANE_BODY(fill, docgen_draft_load) = [store](commands::DocgenDraftLoadArgs&&) -> Result<commands::Json> {
        auto draft = load_draft(*store);
        return draft ? std::move(*draft) : commands::Json(nullptr);
    };
    auto in = std::make_shared<const ModuleInputs>(inputs);
    ORVANE_BODY(fill, save_docx) = [in](commands::SaveDocxArgs&& args) -> Result<void> {
        if (auto admitted = admit_save_target(*in, args.path, args.token); !admitted)
            return admitted;
        return save_docx(args.path, args.doc, settings::ui_english(in->states));
    };
    ORVANE_BODY(fill, save_document) = [in](commands::SaveDocumentArgs&& args) -> Result<void> {
        if (auto admitted = admit_save_target(*in, args.path, args.token); !admitted)
            return admitted;
        auto written = write_export(args.path, args.content);
        if (!written)
            return std::unexpected(written.error().reason);
        return {};
    };
    ORVANE_BODY(fill, open_documents_dir) = [store, opener = inputs.opener](
                                                commands::OpenDocumentsDirArgs&&) -> Result<void> {
        auto folder = documents_dir(*store);
        if (!folder)
            return std::unexpected(folder.error());
        if (!opener)
            return std::unexpected(std::string("no file manager"));
        return opener->open_path(*folder);
    };
}

commands::ModuleRow module_row()
{
    return { "docgen", module_owner, [](commands::ModuleFill& fill, commands::ModuleContext& c) {
                auto& platform = c.platform;
                // A test's switch: prints go to this PDF file without their dialog.
                std::optional<std::string> print_file;
                if (platform.environment)
                    print_file = platform.environment->get("ORVANE_PRINT_TO_PDF");
                fill_module(fill,
                    { .folders = *platform.folders,
                        .states = c.states,
                        .opener = platform.opener.get(),
                        .shell = &c.shell,
                        .clock = platform.clock.get(),
                        .print_to_pdf = [print_file] { return print_file; },
                        .save_target_admitted = [&handed = c.shell.handed_paths()](
                                                    std::string_view token, const std::filesystem::path& path) {
                            return handed.admits_save_target(token, path);
                        } });
            } };
}

}
