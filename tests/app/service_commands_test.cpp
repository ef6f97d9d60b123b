#include "app/service_commands.h"

#include "platform/fakes.h"
#include "shell/handed_paths.h"

#include <gtest/gtest.h>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>

namespace orvane::app {
namespace {

    class FakeDialogs final : public platform::Dialogs {
    public:
        void choose_files(const platform::FileDialogOptions& options, FileDone done) override
        {
            file_options = options;
            file_done = std::move(done);
        }
        void show_message(const platform::MessageOptions& options, MessageDone done) override
        {
            message_options = options;
            message_done = std::move(done);
        }

        std::optional<platform::FileDialogOptions> file_options;
        FileDone file_done;
        std::optional<platform::MessageOptions> message_options;
        MessageDone message_done;
    };

    class FakeNotifications final : public platform::Notifications {
    public:
        std::expected<std::uint32_t, std::string> notify(
            const platform::Notification& notification, std::chrono::milliseconds) override
        {
            shown.push_back(notification);
            return 1;
        }
        std::expected<void, std::string> close(std::uint32_t) override { return {}; }

        std::vector<platform::Notification> shown;
    };

    class FakeOpener final : public platform::Opener {
    public:
        std::expected<void, std::string> open_url(std::string_view url) override
        {
            opened.emplace_back(url);
            return {};
        }
        std::expected<void, std::string> open_path(const std::filesystem::path& path) override
        {
            opened.push_back(path.string());
            return {};
        }
        std::expected<void, std::string> reveal_in_folder(const std::filesystem::path& path) override
        {
            if (path == "/shots/missing")
                return std::unexpected("no such file: /missing");
            revealed.push_back(path.string());
            return {};
        }

        std::vector<std::string> opened;
        std::vector<std::string> revealed;
    };

    struct Answer {
        bool answered = false;
        bool ok = false;
        std::string text;
    };

    class Router : public ::testing::Test {
    protected:
        Router()
        {
            permissions = *config::resolve_embedded_permissions();
            app_config = config::application_config();
            targets.dialogs = &dialogs;
            targets.handed = &handed;
            // The one check as the library makes it, over "/shots" and what was handed over.
            targets.admit_paths = [this](std::span<const std::string> paths, std::span<const std::string> tokens)
                -> std::expected<void, std::string> {
                for (const auto& path : paths)
                    if (!path.starts_with("/shots/") && !handed.covers(tokens, path))
                        return std::unexpected("The file is outside the library: " + path);
                return {};
            };
            targets.notifications = &notifications;
            targets.opener = &opener;
            targets.permissions = &permissions;
            targets.config = &app_config;
            targets.request_exit = [this](int code) { exit_codes.push_back(code); };
            targets.request_restart = [this] { ++restarts; };
            targets.run_blocking = [](std::function<void()> task) { task(); };
        }

        // Routes one call from the main window and returns its answer cell.
        std::shared_ptr<Answer> call(std::string command, std::string args = "{}")
        {
            auto answer = std::make_shared<Answer>();
            shell::InvokeResponder responder([answer](bool ok, std::string text) {
                answer->answered = true;
                answer->ok = ok;
                answer->text = std::move(text);
            });
            route_service_command(targets, { std::move(command), std::move(args), "main", "orvane://localhost" },
                std::move(responder));
            return answer;
        }

        static void expect_resolved(const Answer& answer, const nlohmann::json& value)
        {
            ASSERT_TRUE(answer.answered);
            EXPECT_TRUE(answer.ok) << answer.text;
            EXPECT_EQ(nlohmann::json::parse(answer.text), value);
        }
        static void expect_rejected(const Answer& answer, std::string_view text)
        {
            ASSERT_TRUE(answer.answered);
            EXPECT_FALSE(answer.ok);
            EXPECT_EQ(answer.text, text);
        }

        config::PermissionTables permissions;
        config::ApplicationConfig app_config;
        FakeDialogs dialogs;
        shell::HandedPaths handed;
        FakeNotifications notifications;
        FakeOpener opener;
        ServiceTargets targets;
        std::vector<int> exit_codes;
        int restarts = 0;
    };

    TEST_F(Router, FileDialogsMapTheirOptionsAndAnswerByChoice)
    {
        // An open dialog's choice comes with the token it was handed over
        // under; a save dialog's path comes alone.
        struct Case {
            const char* command;
            const char* args;
            platform::FileChoice choice;
            std::optional<std::vector<std::string>> chosen;
            nlohmann::json paths;
        };
        const Case cases[] = {
            { "plugin:dialog|open", "{}", platform::FileChoice::open_file, std::vector<std::string> { "/a.png" },
                { "/a.png" } },
            { "plugin:dialog|open", R"({"options":{"multiple":true}})", platform::FileChoice::open_files,
                std::vector<std::string> { "/a.png", "/b.png" }, { "/a.png", "/b.png" } },
            { "plugin:dialog|open", R"({"options":{"directory":true}})", platform::FileChoice::open_folder,
                std::nullopt, nullptr },
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(c.args);
            auto answer = call(c.command, c.args);
            ASSERT_TRUE(dialogs.file_options);
            EXPECT_EQ(dialogs.file_options->choice, c.choice);
            EXPECT_FALSE(answer->answered); // the page waits for the user
            dialogs.file_done(c.chosen);
            if (!c.paths.is_array()) {
                expect_resolved(*answer, c.paths);
                continue;
            }
            ASSERT_TRUE(answer->ok) << answer->text;
            auto answered = nlohmann::json::parse(answer->text);
            EXPECT_EQ(answered["paths"], c.paths);
            std::vector<std::string> token { answered["token"].get<std::string>() };
            EXPECT_EQ(token[0].size(), 32u);
            for (const auto& path : c.paths)
                EXPECT_TRUE(handed.covers(token, path.get<std::string>())) << path;
            EXPECT_FALSE(handed.covers(token, "/c.png"));
        }
        // A save dialog's path comes with the token of writing that one file,
        // which hands nothing over.
        auto saved = call("plugin:dialog|save", R"({"options":{"defaultPath":"/home/u/shot.png","multiple":true}})");
        EXPECT_EQ(dialogs.file_options->choice, platform::FileChoice::save_file);
        EXPECT_EQ(dialogs.file_options->default_path, "/home/u/shot.png");
        dialogs.file_done(std::vector<std::string> { "/home/u/shot.png" });
        ASSERT_TRUE(saved->ok) << saved->text;
        auto target = nlohmann::json::parse(saved->text);
        EXPECT_EQ(target["path"], "/home/u/shot.png");
        const std::string save_token = target["token"].get<std::string>();
        EXPECT_TRUE(handed.admits_save_target(save_token, "/home/u/shot.png"));
        EXPECT_FALSE(handed.admits_save_target(save_token, "/home/u/other.png"));
        EXPECT_FALSE(handed.covers(std::vector<std::string> { save_token }, "/home/u/shot.png"));
        auto cancelled = call("plugin:dialog|save", "{}");
        dialogs.file_done(std::nullopt);
        expect_resolved(*cancelled, nullptr);
        EXPECT_FALSE(handed.covers(std::vector<std::string> { "" }, "/home/u/shot.png"));

        call("plugin:dialog|open",
            R"({"options":{"title":"Import","filters":[{"name":"Images","extensions":["png","jpg"]}]}})");
        ASSERT_EQ(dialogs.file_options->filters.size(), 1u);
        EXPECT_EQ(dialogs.file_options->filters[0].extensions, (std::vector<std::string> { "png", "jpg" }));
        EXPECT_EQ(dialogs.file_options->title, "Import");

        expect_rejected(*call("plugin:dialog|open", R"({"options":{"filters":[{"name":"x"}]}})"),
            "invalid args `filters` for command `plugin:dialog|open`: each filter needs a name and extensions");
    }

    TEST_F(Router, MessageDialogAnswersTrueOnlyForTheAffirmativeButton)
    {
        auto ok = call("plugin:dialog|message", R"({"message":"Delete?","kind":"warning","okLabel":"Delete","cancelLabel":"Keep"})");
        EXPECT_EQ(dialogs.message_options->buttons, (std::vector<std::string> { "Delete", "Keep" }));
        EXPECT_EQ(dialogs.message_options->kind, platform::MessageKind::warning);
        dialogs.message_done(0);
        expect_resolved(*ok, true);

        auto cancelled = call("plugin:dialog|message", R"({"message":"Delete?","buttons":"YesNo"})");
        EXPECT_EQ(dialogs.message_options->buttons.size(), 2u);
        dialogs.message_done(1);
        expect_resolved(*cancelled, false);

        auto closed = call("plugin:dialog|message", R"({"message":"Saved"})");
        EXPECT_EQ(dialogs.message_options->buttons.size(), 1u);
        dialogs.message_done(std::nullopt);
        expect_resolved(*closed, false);

        expect_rejected(*call("plugin:dialog|message", R"({"message":"x","kind":"fatal"})"),
            "invalid args `kind` for command `plugin:dialog|message`: unknown kind fatal");
        expect_rejected(*call("plugin:dialog|message", R"({"title":"x"})"),
            "invalid args `message` for command `plugin:dialog|message`: missing required key message");
        expect_rejected(*call("plugin:dialog|message", R"({"message":7})"),
            "invalid args `message` for command `plugin:dialog|message`: invalid type");
    }

    TEST_F(Router, OpenerOpensOnlyUrlsInItsScope)
    {
        expect_resolved(*call("plugin:opener|open_url", R"({"url":"https://example.test/a"})"), nullptr);
        expect_resolved(*call("plugin:opener|open_url", R"({"url":"mailto:a@example.test"})"), nullptr);
        expect_rejected(*call("plugin:opener|open_url", R"({"url":"file:///etc/passwd"})"),
            "Not allowed to open url file:///etc/passwd");
        expect_rejected(*call("plugin:opener|open_url", R"j({"url":"javascript:alert(1)"})j"),
            "Not allowed to open url javascript:alert(1)");
        EXPECT_EQ(opener.opened, (std::vector<std::string> { "https://example.test/a", "mailto:a@example.test" }));

        expect_resolved(*call("plugin:opener|reveal_item_in_dir", R"({"path":"/shots/a.png"})"), nullptr);
        expect_rejected(*call("plugin:opener|reveal_item_in_dir", R"({"path":"/shots/missing"})"), "no such file: /missing");
        EXPECT_EQ(opener.revealed, std::vector<std::string> { "/shots/a.png" });
    }

    TEST_F(Router, RevealShowsOnlyWhatTheLibraryHoldsOrTheUserHandedOver)
    {
        testing::ScratchFolder scratch;
        auto const out = scratch.path().string();
        auto token = handed.grant(std::vector<std::string> { out });
        auto saved = handed.grant_save_target(out + "/saved.png");
        struct Case {
            nlohmann::json args;
            std::string refusal; // empty: shown
        };
        const Case cases[] = {
            { { { "path", "/home/u/.ssh/id_ed25519" } }, "The file is outside the library: /home/u/.ssh/id_ed25519" },
            { { { "path", out + "/a.png" }, { "token", token } }, "" },
            { { { "paths", { "/shots/b.png", out + "/c.png" } }, { "tokens", { token } } }, "" },
            { { { "paths", { "/shots/b.png", "/home/u/.bashrc" } }, { "tokens", { token } } },
                "The file is outside the library: /home/u/.bashrc" },
            { { { "path", "/elsewhere/saved.png" }, { "token", saved } }, "The file is outside the library: /elsewhere/saved.png" },
            { { { "path", out + "/a.png" }, { "token", 7 } }, "invalid args `token` for command `plugin:opener|reveal_item_in_dir`: invalid type" },
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(c.args.dump());
            opener.revealed.clear();
            auto answer = call("plugin:opener|reveal_item_in_dir", c.args.dump());
            if (c.refusal.empty()) {
                expect_resolved(*answer, nullptr);
                EXPECT_FALSE(opener.revealed.empty());
            } else {
                expect_rejected(*answer, c.refusal);
                EXPECT_TRUE(opener.revealed.empty());
            }
        }
    }

    TEST_F(Router, NotificationsAndProcessCalls)
    {
        expect_resolved(*call("plugin:notification|notify", R"({"options":{"title":"Saved","body":"a.png"}})"), nullptr);
        ASSERT_EQ(notifications.shown.size(), 1u);
        EXPECT_EQ(notifications.shown[0].title, "Saved");
        EXPECT_EQ(notifications.shown[0].body, "a.png");
        expect_rejected(*call("plugin:notification|notify", R"({"options":{"body":"a"}})"),
            "invalid args `title` for command `plugin:notification|notify`: missing required key title");
        expect_resolved(*call("plugin:notification|is_permission_granted"), true);
        expect_resolved(*call("plugin:notification|request_permission"), "granted");

        expect_resolved(*call("plugin:process|restart"), nullptr);
        EXPECT_EQ(restarts, 1);
        expect_resolved(*call("plugin:process|exit", R"({"code":3})"), nullptr);
        expect_resolved(*call("plugin:process|exit"), nullptr);
        EXPECT_EQ(exit_codes, (std::vector<int> { 3, 0 }));
        expect_resolved(*call("plugin:app|version"), ORVANE_VERSION);
    }

    TEST_F(Router, UnbuiltUnknownAndMalformedCalls)
    {
        struct Case {
            const char* command;
            const char* args;
            const char* error;
        };
        const Case cases[] = {
            { "plugin:drag|start_drag", "{}", "invalid args `item` for command `plugin:drag|start_drag`: missing required key item" },
            { "plugin:drag|start_drag", R"({"item":[],"icon":"/tmp/i.png"})", "no items to drag" },
            { "plugin:drag|start_drag", R"({"item":"/tmp/a.png"})", "invalid args `item` for command `plugin:drag|start_drag`: invalid type" },
            // No updater among the targets: nothing answers its calls.
            { "plugin:updater|check", "{}", "unknown command plugin:updater|check" },
            { "plugin:autostart|enable", "{}", "not available yet: plugin:autostart|enable" },
            { "plugin:global-shortcut|register", "{}", "not available yet: plugin:global-shortcut|register" },
            { "plugin:dialog|ask_twice", "{}", "unknown command plugin:dialog|ask_twice" },
            { "plugin:tray|new", "{}", "unknown command plugin:tray|new" },
            { "plugin:dialog", "{}", "unknown command plugin:dialog" },
            { "plugin:dialog|open", "[1]", "invalid args for command `plugin:dialog|open`: not a JSON object" },
            { "plugin:dialog|open", "{", "invalid args for command `plugin:dialog|open`: not a JSON object" },
            { "plugin:process|exit", R"({"code":"x"})", "invalid args `code` for command `plugin:process|exit`: invalid type" },
        };
        for (const auto& c : cases)
            expect_rejected(*call(c.command, c.args), c.error);
        EXPECT_TRUE(exit_codes.empty());
        EXPECT_FALSE(dialogs.file_options);
    }

}
}
