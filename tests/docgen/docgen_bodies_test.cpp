// The Doc view's commands behind the dispatcher, as the page calls them:
// argument records refused before anything is written, replies in their
// wire form, the draft round trip.

#include "commands/harness.h"
#include "docgen/module.h"
#include "settings/settings_support.h"
#include "shell/handed_paths.h"

#include "docgen/docx_support.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace orvane::testing {
namespace {

    namespace fs = std::filesystem;

    struct DocCalls {
        explicit DocCalls(std::string language = "en")
        {
            settings::AppSettings record;
            record.language = std::move(language);
            states.manage(std::make_shared<settings::SettingsState>(home.folders(), record));
            commands::Bodies bodies;
            commands::ModuleFill fill(bodies, { .effects = nullptr, .states = &states });
            fill.begin("docgen", docgen::module_owner);
            docgen::fill_module(fill,
                { .folders = home.folders(),
                    .states = states,
                    .opener = nullptr,
                    .save_target_admitted = [this](std::string_view token, const fs::path& path) {
                        return handed.admits_save_target(token, path);
                    } });
            EXPECT_TRUE(fill.result()) << fill.result().error();
            harness = std::make_unique<commands::testing::Harness>(
                std::move(bodies), commands::DispatcherOptions { .states = &states });
        }
        fs::path documents() const { return home.data_folder() / "documents"; }

        settings::testing::ScratchHome home;
        shell::HandedPaths handed;
        commands::StateRegistry states;
        std::unique_ptr<commands::testing::Harness> harness;
    };


    TEST(DocgenBodies, ASavedProjectComesBackAsItWasDecoded)
    {
        DocCalls c;
        auto& h = *c.harness;
        EXPECT_EQ(h.call("save_project", R"({"id":null,"project":{},"nowUnixMs":42})"),
            R"({"id":"doc-42","title":"Untitled how-to","updatedUnixMs":42,"stepCount":0})");
        EXPECT_EQ(h.call("save_project",
                      R"({"project":{"title":"a","title":"Guide","foo":[1],"steps":[{"path":"/x.png","img":"data:,"}]},"nowUnixMs":7})"),
            R"({"id":"doc-7","title":"Guide","updatedUnixMs":7,"stepCount":1})");
        // Keys the record lacks are dropped and missing ones written with their defaults.
        EXPECT_EQ(file_text(c.documents() / "doc-7.json"),
            R"({"title":"Guide","accent":"","template":"","showDate":true,"pageNumbers":true,"pageNumPos":"center",)"
            R"("pageNumFmt":"jp","footerDate":false,"footerDatePos":"left","steps":[{"path":"/x.png","fileName":"",)"
            R"("title":"","desc":"","img":"data:,"}]})");
        EXPECT_EQ(h.call("load_project", R"({"id":"doc-7"})"), file_text(c.documents() / "doc-7.json"));
        EXPECT_EQ(h.call("list_documents"),
            R"([{"id":"doc-42","title":"Untitled how-to","updatedUnixMs":42,"stepCount":0},)"
            R"({"id":"doc-7","title":"Guide","updatedUnixMs":7,"stepCount":1}])");
        EXPECT_EQ(h.call("delete_project", R"({"id":"doc-42"})"), "null");
        EXPECT_EQ(h.call("list_documents"), R"([{"id":"doc-7","title":"Guide","updatedUnixMs":7,"stepCount":1}])");
    }

    TEST(DocgenBodies, ABadArgumentIsRefusedBeforeAnythingIsWritten)
    {
        DocCalls c;
        auto& h = *c.harness;
        struct Case {
            const char* command;
            const char* payload;
            const char* error;
        };
        const Case cases[] = {
            { "save_project", R"({"project":{"showDate":"yes"},"nowUnixMs":1})",
                "invalid args `project` for command `save_project`: invalid type: string \"yes\", expected a boolean" },
            { "save_project", R"({"nowUnixMs":1})",
                "invalid args `project` for command `save_project`: command save_project missing required key project" },
            { "save_project", R"({"project":{},"nowUnixMs":1.5})", "invalid args `nowUnixMs` for command `save_project`" },
            { "save_project", R"({"id":5,"project":{},"nowUnixMs":1})", "invalid args `id` for command `save_project`" },
            { "save_project", R"({"id":"my doc","project":{},"nowUnixMs":1})", "Invalid document ID" },
            { "load_project", R"({"id":"never"})", "Could not open the how-to: No such file or directory" },
            { "docgen_draft_save", R"({})",
                "invalid args `draft` for command `docgen_draft_save`: command docgen_draft_save missing required key draft" },
        };
        for (const auto& k : cases) {
            auto error = h.error(k.command, k.payload);
            EXPECT_TRUE(error.starts_with(k.error)) << k.command << " " << k.payload << ": " << error;
        }
        EXPECT_TRUE(!fs::exists(c.documents()) || fs::is_empty(c.documents()));
    }

    TEST(DocgenBodies, ExportsWriteOnlyWhereTheSaveDialogChose)
    {
        DocCalls c;
        auto& h = *c.harness;
        const fs::path chosen = c.home.home() / "guide.html";
        const std::string token = c.handed.grant_save_target(chosen.string());
        const std::string other = (c.home.home() / ".bashrc").string();
        const std::string handed_over = c.handed.grant(std::vector<std::string> { c.home.home().string() });
        auto payload = [](const std::string& path, const std::string& token) {
            return commands::Json { { "path", path }, { "content", "<p>hi</p>" }, { "token", token } }.dump();
        };
        const std::string refused = "The file can be saved only where the save dialog chose";
        EXPECT_EQ(h.error("save_document", payload(other, token)), refused);
        EXPECT_EQ(h.error("save_document", payload(chosen.string(), handed_over)), refused) << "a drop is no save";
        EXPECT_EQ(h.error("save_document", commands::Json { { "path", chosen.string() }, { "content", "x" } }.dump()), refused);
        EXPECT_EQ(h.error("save_docx", commands::Json { { "path", other }, { "doc", { { "steps", { { { "img", "" } } } } } } }.dump()),
            refused);
        EXPECT_FALSE(fs::exists(other));
        EXPECT_FALSE(fs::exists(chosen));

        EXPECT_EQ(h.call("save_document", payload(chosen.string(), token)), "null");
        EXPECT_EQ(file_text(chosen), "<p>hi</p>");
        const fs::path missing = c.home.home() / "gone" / "x.html";
        EXPECT_EQ(h.error("save_document", payload(missing.string(), c.handed.grant_save_target(missing.string()))),
            "No such file or directory");
    }

    TEST(DocgenBodies, TheDraftComesBackAsStored)
    {
        DocCalls c("ja");
        auto& h = *c.harness;
        EXPECT_EQ(h.call("docgen_draft_load"), "null");
        EXPECT_EQ(h.call("docgen_draft_save", R"({"draft":{"title":"手順","steps":[],"currentId":null,"nextId":1}})"), "null");
        EXPECT_EQ(h.call("docgen_draft_load"), R"({"currentId":null,"nextId":1,"steps":[],"title":"手順"})");
        EXPECT_EQ(h.call("docgen_draft_save", R"({"draft":null})"), "null");
        EXPECT_EQ(h.call("docgen_draft_load"), "null");
        EXPECT_EQ(h.error("load_project", R"({"id":"a.b"})"), "不正なドキュメントIDです");
    }

}
}
