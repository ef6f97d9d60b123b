#include "app/log_support.h"
#include "app/startup.h"
#include "commands/harness.h"
#include "ocr/module.h"
#include "platform/http_client.h"
#include "platform/text_recognizer.h"
#include "settings/settings_store.h"
#include "settings/settings_support.h"
#include "shell/handed_paths.h"
#include "templates/module.h"
#include "templates/template_store.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <condition_variable>
#include <fstream>
#include <thread>

namespace orvane::testing {
namespace {

    // A secret store whose calls wait until the test lets them go, noting
    // the thread each came on: as the desktop's store waits while its
    // keyring asks the user for a password.
    class HeldCredentialStore final : public platform::CredentialStore {
    public:
        std::expected<std::optional<std::string>, std::string> read(std::string_view, std::string_view) const override
        {
            hold();
            return std::optional<std::string>();
        }
        std::expected<void, std::string> write(std::string_view, std::string_view, std::string_view) const override
        {
            hold();
            return {};
        }
        std::expected<void, std::string> remove(std::string_view, std::string_view) const override
        {
            hold();
            return {};
        }
        void release()
        {
            std::lock_guard lock(m_mutex);
            m_released = true;
            m_changed.notify_all();
        }
        bool wait_for_call()
        {
            std::unique_lock lock(m_mutex);
            return m_changed.wait_for(lock, std::chrono::seconds(5), [this] { return !m_threads.empty(); });
        }
        std::vector<std::thread::id> threads() const
        {
            std::lock_guard lock(m_mutex);
            return m_threads;
        }

    private:
        void hold() const
        {
            std::unique_lock lock(m_mutex);
            m_threads.push_back(std::this_thread::get_id());
            m_changed.notify_all();
            m_changed.wait_for(lock, std::chrono::seconds(10), [this] { return m_released; });
        }
        mutable std::mutex m_mutex;
        mutable std::condition_variable m_changed;
        mutable std::vector<std::thread::id> m_threads;
        bool m_released = false;
    };

    // The templates' and the OCR module's bodies behind the dispatcher, over
    // a scratch home; the clipboard's writes are recorded.
    struct TemplateCalls {
        TemplateCalls()
        {
            settings::AppSettings record;
            record.language = "en";
            states.manage(std::make_shared<settings::SettingsState>(home.folders(), record));
            states.manage(std::shared_ptr<shell::HandedPaths>(std::shared_ptr<void>(), &handed));
            commands::Bodies bodies;
            commands::ModuleFill fill(bodies,
                { .startup_steps = app::startup_step_names(), .exit_steps = { "lock_vault" }, .effects = &slots, .states = &states });
            fill.begin("templates", templates::module_owner);
            templates::fill_module(fill,
                { .folders = home.folders(),
                    .clock = clock,
                    .states = states,
                    .events = effects,
                    .credentials = store,
                    .presence = nullptr,
                    .idle = nullptr,
                    .clear_secret_clipboard = [] { return false; },
                    .set_clipboard_text = [this](const std::string& text, bool secret) -> std::expected<void, std::string> {
                        std::lock_guard lock(mutex);
                        clipboard.push_back((secret ? "secret:" : "plain:") + text);
                        return {};
                    },
                    .remember_template_paste = {},
                    .schedule_clear = {},
                    .prompt_hook = {},
                    .effects = &effects });
            fill.begin("ocr", ocr::module_owner);
            ocr::fill_module(fill,
                { .recognizer = platform::make_linux_text_recognizer(),
                    .http = platform::make_linux_http_client(),
                    .credentials = std::make_unique<GuardedView>(*store),
                    .clipboard = nullptr,
                    .shell = nullptr,
                    .states = states });
            EXPECT_TRUE(fill.result()) << fill.result().error();
            harness = std::make_unique<commands::testing::Harness>(
                std::move(bodies), commands::DispatcherOptions { .states = &states });
        }

        // The OCR module owns its store; this one only passes the calls on.
        struct GuardedView final : platform::CredentialStore {
            explicit GuardedView(const platform::CredentialStore& s)
                : store(s)
            {
            }
            std::expected<std::optional<std::string>, std::string> read(std::string_view s, std::string_view a) const override
            {
                return store.read(s, a);
            }
            std::expected<void, std::string> write(std::string_view s, std::string_view a, std::string_view v) const override
            {
                return store.write(s, a, v);
            }
            std::expected<void, std::string> remove(std::string_view s, std::string_view a) const override
            {
                return store.remove(s, a);
            }
            const platform::CredentialStore& store;
        };

        ScratchLogs logs;
        settings::testing::ScratchHome home;
        FakeClock clock;
        std::shared_ptr<HeldCredentialStore> store = std::make_shared<HeldCredentialStore>();
        settings::testing::RecordingEffects effects;
        settings::SettingsEffects slots;
        shell::HandedPaths handed;
        commands::StateRegistry states;
        std::mutex mutex;
        std::vector<std::string> clipboard;
        std::unique_ptr<commands::testing::Harness> harness;
    };

}

TEST(TemplateBodies, EveryVaultCommandHasABodyAndTheSecretPathIsGated)
{
    TemplateCalls t;
    t.store->release();
    auto& h = *t.harness;
    EXPECT_EQ(h.call("vault_status"),
        R"({"has_master":false,"unlocked":false,"has_pin":false,"hello_available":false,"hello_checking":false,)"
        R"("hello_ready":false,"migrate_due":false,"wait_sec":0,"remember_available":false,"remembered":false})");
    EXPECT_EQ(h.call("vault_setup_master", R"({"password":"correct horse"})"), "null");
    auto box = h.call("templates_add_group", R"({"name":"","kind":"vault"})");
    auto group = box.substr(1, box.size() - 2);
    auto id = h.call("templates_add_item", R"({"groupId":")" + group + R"(","title":" bank ","text":"s3cret"})");
    auto item = id.substr(1, id.size() - 2);
    // Titles for the main window only; never a cipher.
    auto main_list = h.call("templates_get");
    EXPECT_NE(main_list.find(R"("title":"bank")"), std::string::npos);
    EXPECT_EQ(main_list.find("cipher"), std::string::npos);
    EXPECT_EQ(main_list.find("rank"), std::string::npos);
    EXPECT_EQ(h.call("templates_get", "{}", "pin_1").find("bank"), std::string::npos);
    EXPECT_EQ(h.error("template_use", R"({"itemId":")" + item + R"("})", "pin_1"), "Couldn't complete that. Please try again.");
    EXPECT_EQ(h.call("template_use", R"({"itemId":")" + item + R"("})"), "null");
    EXPECT_EQ(h.call("vault_lock", R"({"forget":false})"), "null");
    EXPECT_EQ(h.error("template_use", R"({"itemId":")" + item + R"("})"), "vault_locked");
    EXPECT_EQ(h.error("template_use", R"({"itemId":"nope"})"), "Text snippet not found");
    {
        std::lock_guard lock(t.mutex);
        EXPECT_EQ(t.clipboard, std::vector<std::string> { "secret:s3cret" });
    }
    for (const auto& line : t.logs.geom_lines())
        EXPECT_EQ(line.find("s3cret"), std::string::npos) << line;
}

TEST(TemplateBodies, ASecretStoreCallNeverHoldsTheCallingThread)
{
    TemplateCalls t;
    auto& h = *t.harness;
    auto pending = h.send("set_translate_key", R"({"engine":"deepl","key":"k:fx"})");
    ASSERT_TRUE(t.store->wait_for_call());
    // While the store waits for its prompt, other commands are answered.
    EXPECT_EQ(h.call("ocr_languages").front(), '[');
    EXPECT_EQ(h.call("vault_status").substr(0, 19), R"({"has_master":false)");
    t.store->release();
    EXPECT_EQ(h.reply(pending.call).json(), "null");
    for (auto id : t.store->threads())
        EXPECT_NE(id, std::this_thread::get_id());
}

// An unreadable templates file reaches the user as one notification that
// names the copy kept of it, not as a list that is silently empty.
TEST(TemplateBodies, AnUnreadableTemplatesFileIsToldOnceWithTheNameOfItsCopy)
{
    TemplateCalls t;
    t.store->release();
    auto local = t.home.folders().local_data();
    ASSERT_TRUE(local);
    std::filesystem::create_directories(*local);
    std::ofstream(*local / templates::templates_file) << R"([{"id":"g1","name":)";
    auto& h = *t.harness;
    EXPECT_EQ(h.call("templates_get"), "[]");
    EXPECT_EQ(h.call("templates_add_group", R"({"name":"Mail"})").front(), '"');
    EXPECT_NE(h.call("templates_get").find("Mail"), std::string::npos);
    std::vector<std::string> notices;
    for (const auto& call : t.effects.calls())
        if (call.starts_with("show_notification("))
            notices.push_back(call);
    ASSERT_EQ(notices.size(), 1u);
    const std::string prefix = "show_notification(The templates file could not be read, Its content is kept as ";
    ASSERT_TRUE(notices[0].starts_with(prefix)) << notices[0];
    auto const name = notices[0].substr(prefix.size(), notices[0].find(' ', prefix.size()) - prefix.size());
    EXPECT_TRUE(name.starts_with("clipboard_templates.json.damaged-")) << name;
    std::ifstream kept(*local / name);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), R"([{"id":"g1","name":)");
}

TEST(TemplateBodies, ExportAndImportTouchOnlyTheFileADialogHandedOver)
{
    TemplateCalls t;
    t.store->release();
    auto& h = *t.harness;
    auto box = h.call("templates_add_group", R"({"name":"Mail","kind":"text"})");
    auto group = box.substr(1, box.size() - 2);
    h.call("templates_add_item", R"({"groupId":")" + group + R"(","title":"hi","text":"Hello"})");
    auto const args = [](const std::filesystem::path& path, const std::string& token) {
        nlohmann::json out = { { "path", path.string() } };
        if (!token.empty())
            out["token"] = token;
        return out.dump();
    };

    // A page naming a file of its own choice gets nothing written or read.
    auto const rc = t.home.home() / ".bashrc";
    std::ofstream(rc) << "export PATH\n";
    auto const export_file = t.home.home() / "snippets.json";
    auto const other = t.handed.grant_save_target(export_file.string());
    auto const opened_rc = t.handed.grant(std::vector<std::string> { rc.string() });
    for (const auto& token : { std::string(), other, opened_rc }) {
        SCOPED_TRACE(token);
        EXPECT_EQ(h.error("templates_export", args(rc, token)), "The file can be saved only where the save dialog chose");
    }
    for (const auto& token : { std::string(), other })
        EXPECT_EQ(h.error("templates_import", args(rc, token)), "library not ready"); // no library here
    EXPECT_EQ(settings::testing::read_file(rc), "export PATH\n");

    // Where a save dialog pointed, and back from an open dialog's choice.
    EXPECT_EQ(h.call("templates_export", args(export_file, other)), "null");
    EXPECT_NE(settings::testing::read_file(export_file).find("Hello"), std::string::npos);
    h.call("templates_delete_group", R"({"groupId":")" + group + R"("})");
    auto const opened = t.handed.grant(std::vector<std::string> { export_file.string() });
    EXPECT_EQ(h.call("templates_import", args(export_file, opened)), "1");
}

}
