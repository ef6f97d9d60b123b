// The document store over a scratch local data folder: ids, saves that
// never lose a stored document, loads, deletes, the list and the draft.

#include "docgen/doc_store.h"

#include "platform/fakes.h"

#include "docgen/docx_support.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace orvane::docgen {
namespace {


    void write(const fs::path& path, std::string_view text)
    {
        fs::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << text;
    }

    struct Store {
        testing::ScratchFolder scratch;
        bool english = true;
        std::vector<std::string> logged;
        StoreEnv env {
            .local_data = [this]() -> std::expected<fs::path, std::string> { return scratch.path() / "data"; },
            .english = [this] { return english; },
            .log = [this](std::string_view line) { logged.emplace_back(line); },
        };
        fs::path documents() const { return scratch.path() / "data" / "documents"; }
    };

    DocProject project_titled(std::string title, std::size_t steps = 1)
    {
        DocProject project;
        project.title = std::move(title);
        for (std::size_t i = 0; i < steps; ++i)
            project.steps.push_back({ .path = "/c/" + std::to_string(i) + ".png", .img = "data:image/png;base64," });
        return project;
    }

    TEST(DocStore, IdsAreShortPlainNames)
    {
        const std::string longest(64, 'a');
        for (std::string_view id : { "a", "doc-123", "A_b-9", "doc--5" })
            EXPECT_TRUE(valid_document_id(id)) << id;
        EXPECT_TRUE(valid_document_id(longest));
        for (std::string id : { longest + "a", std::string(), std::string("a.b"), std::string("a b"), std::string("a/b"),
                 std::string("a\\b"), std::string("é"), std::string("..") })
            EXPECT_FALSE(valid_document_id(id)) << id;
    }

    TEST(DocStore, ABadIdTouchesNothing)
    {
        Store s;
        for (std::optional<std::string> id : { std::optional<std::string>(""), std::optional<std::string>("../x"),
                 std::optional<std::string>("a.b") }) {
            auto saved = save_project(s.env, id, project_titled("T"), 1);
            ASSERT_FALSE(saved);
            EXPECT_EQ(saved.error(), "Invalid document ID");
            EXPECT_EQ(load_project(s.env, *id).error(), "Invalid document ID");
            EXPECT_EQ(delete_project(s.env, *id).error(), "Invalid document ID");
        }
        EXPECT_FALSE(fs::exists(s.documents())) << "no folder made for a refused id";
        s.english = false;
        EXPECT_EQ(load_project(s.env, "a b").error(), "不正なドキュメントIDです");
    }

    TEST(DocStore, ANewDocumentIsNamedByItsSaveTime)
    {
        Store s;
        auto meta = save_project(s.env, std::nullopt, project_titled("Guide", 2), 123);
        ASSERT_TRUE(meta) << meta.error();
        EXPECT_EQ(doc_meta_to_json(*meta), R"({"id":"doc-123","title":"Guide","updatedUnixMs":123,"stepCount":2})");
        EXPECT_EQ(testing::file_text(s.documents() / "doc-123.meta.json"), doc_meta_to_json(*meta));
        EXPECT_EQ(testing::file_text(s.documents() / "doc-123.json"), doc_project_to_json(project_titled("Guide", 2)));
        auto negative = save_project(s.env, std::nullopt, project_titled("Old"), -7);
        ASSERT_TRUE(negative) << negative.error();
        EXPECT_EQ(negative->id, "doc--7");
    }

    TEST(DocStore, TwoNewDocumentsSavedInOneMillisecondKeepBothDocuments)
    {
        Store s;
        auto first = save_project(s.env, std::nullopt, project_titled("First"), 500);
        auto second = save_project(s.env, std::nullopt, project_titled("Second", 3), 500);
        ASSERT_TRUE(first && second);
        EXPECT_EQ(first->id, "doc-500");
        EXPECT_NE(second->id, first->id);
        EXPECT_TRUE(valid_document_id(second->id)) << second->id;
        EXPECT_EQ(load_project(s.env, first->id)->title, "First");
        EXPECT_EQ(load_project(s.env, second->id)->title, "Second");
        EXPECT_EQ(list_documents(s.env)->size(), 2u);
        // Saving a document again under its id replaces it.
        auto again = save_project(s.env, first->id, project_titled("First, edited"), 900);
        ASSERT_TRUE(again);
        EXPECT_EQ(again->id, "doc-500");
        EXPECT_EQ(load_project(s.env, "doc-500")->title, "First, edited");
        EXPECT_EQ(list_documents(s.env)->front().updated_unix_ms, 900);
    }

    TEST(DocStore, AFailedSaveLeavesTheStoredDocumentWhole)
    {
        Store s;
        ASSERT_TRUE(save_project(s.env, "guide", project_titled("Kept", 2), 1));
        const std::string kept = testing::file_text(s.documents() / "guide.json");
        // The temporary sibling's name is taken by a folder, so the write fails.
        fs::create_directories(s.documents() / "guide.json.tmp");
        auto failed = save_project(s.env, "guide", project_titled("Lost", 5), 2);
        ASSERT_FALSE(failed);
        EXPECT_EQ(testing::file_text(s.documents() / "guide.json"), kept);
        EXPECT_EQ(list_documents(s.env)->front().step_count, 2u) << "the metadata was not touched";
    }

    TEST(DocStore, ABlankTitleIsListedAsUntitledButStoredAsTyped)
    {
        Store s;
        for (bool english : { true, false }) {
            for (std::string title : { std::string("   "), std::string("\u3000"), std::string() }) {
                s.english = english;
                auto meta = save_project(s.env, "blank", project_titled(title, 0), 1);
                ASSERT_TRUE(meta) << meta.error();
                EXPECT_EQ(meta->title, english ? "Untitled how-to" : "無題の手順書");
                EXPECT_EQ(meta->step_count, 0u);
                EXPECT_EQ(load_project(s.env, "blank")->title, title);
            }
        }
        EXPECT_EQ(save_project(s.env, "kept", project_titled("  spaced  "), 1)->title, "  spaced  ");
    }

    TEST(DocStore, LoadingSaysWhetherTheFileWasUnreadableOrDamaged)
    {
        Store s;
        auto missing = load_project(s.env, "never");
        ASSERT_FALSE(missing);
        EXPECT_EQ(missing.error(), "Could not open the how-to: No such file or directory");
        for (std::string_view damaged : { std::string_view(""), std::string_view("{} {}"),
                 std::string_view("\xEF\xBB\xBF{}"), std::string_view(R"({"title":"a","title":"b"})") }) {
            write(s.documents() / "bad.json", damaged);
            auto loaded = load_project(s.env, "bad");
            ASSERT_FALSE(loaded) << damaged;
            EXPECT_TRUE(loaded.error().starts_with("Failed to load the how-to: ")) << loaded.error();
        }
        write(s.documents() / "bad.json", "\xFF{}");
        EXPECT_TRUE(load_project(s.env, "bad").error().starts_with("Could not open the how-to: ")) << "not UTF-8";
        s.english = false;
        EXPECT_TRUE(load_project(s.env, "never").error().starts_with("手順書を開けませんでした: "));
    }

    TEST(DocStore, DeletingRemovesBothFilesAndAMissingOneIsNoError)
    {
        Store s;
        ASSERT_TRUE(save_project(s.env, "gone", project_titled("T"), 1));
        EXPECT_TRUE(delete_project(s.env, "gone"));
        EXPECT_FALSE(fs::exists(s.documents() / "gone.json"));
        EXPECT_FALSE(fs::exists(s.documents() / "gone.meta.json"));
        EXPECT_TRUE(delete_project(s.env, "gone"));
        // A project file whose metadata is gone is not listed, and deleting
        // it removes what is left.
        ASSERT_TRUE(save_project(s.env, "half", project_titled("T"), 1));
        fs::remove(s.documents() / "half.meta.json");
        EXPECT_TRUE(list_documents(s.env)->empty());
        EXPECT_TRUE(delete_project(s.env, "half"));
        EXPECT_FALSE(fs::exists(s.documents() / "half.json"));
    }

    TEST(DocStore, TheListReadsOnlyGoodMetadataFilesNewestFirst)
    {
        Store s;
        EXPECT_TRUE(list_documents(s.env)->empty());
        auto meta = [](std::string id, std::int64_t at) {
            return doc_meta_to_json({ .id = std::move(id), .title = "T", .updated_unix_ms = at, .step_count = 1 });
        };
        write(s.documents() / "p.meta.json", meta("p", 5));
        write(s.documents() / "q.meta.json", meta("q", 9));
        write(s.documents() / "r.meta.json", meta("r", 5));
        write(s.documents() / "x.meta.json", meta("y", 1));
        write(s.documents() / "notes.META.JSON", meta("upper", 100));
        write(s.documents() / "lacking.meta.json", R"({"id":"lacking","title":"T","updatedUnixMs":3})");
        write(s.documents() / "broken.meta.json", "{");
        write(s.documents() / "print-preview.html", "<html>");
        write(s.documents() / "z.json", doc_project_to_json(project_titled("no metadata")));

        // Equal times keep the folder's own order.
        std::vector<std::string> fives;
        for (const auto& entry : fs::directory_iterator(s.documents())) {
            auto name = entry.path().filename().string();
            if (name == "p.meta.json" || name == "r.meta.json")
                fives.push_back(name.substr(0, 1));
        }
        auto listed = list_documents(s.env);
        ASSERT_TRUE(listed);
        std::vector<std::string> ids;
        for (const auto& m : *listed)
            ids.push_back(m.id);
        EXPECT_EQ(ids, (std::vector<std::string> { "q", fives[0], fives[1], "y" }));
    }

    TEST(DocStore, TheFolderNeedsALocalDataFolder)
    {
        Store s;
        s.env.local_data = []() -> std::expected<fs::path, std::string> { return std::unexpected(std::string("no home")); };
        EXPECT_EQ(documents_dir(s.env).error(), "app local data dir: no home");
        EXPECT_EQ(list_documents(s.env).error(), "app local data dir: no home");
        EXPECT_EQ(save_project(s.env, std::nullopt, project_titled("T"), 1).error(), "app local data dir: no home");
        // The draft's autosave is not the user's to see fail; it is logged.
        EXPECT_TRUE(save_draft(s.env, json::Value(nullptr)));
        ASSERT_EQ(s.logged.size(), 1u);
        EXPECT_EQ(s.logged[0], "[docgen] draft not saved: no local data folder: no home");
        EXPECT_FALSE(load_draft(s.env));
    }

    TEST(DocStore, TheDraftIsAnyValueWithSortedKeys)
    {
        Store s;
        const fs::path file = s.scratch.path() / "data" / "docgen-draft.json";
        EXPECT_FALSE(load_draft(s.env)) << "no draft yet";
        ASSERT_TRUE(save_draft(s.env, *json::parse(R"({"title":"T","steps":[{"z":1,"a":"é"}],"nextId":3,"b":-1.5})")));
        EXPECT_EQ(testing::file_text(file), R"({"b":-1.5,"nextId":3,"steps":[{"a":"é","z":1}],"title":"T"})");
        EXPECT_FALSE(fs::exists(s.scratch.path() / "data" / "docgen-draft.json.tmp"));
        EXPECT_EQ(load_draft(s.env)->dump(), R"({"b":-1.5,"nextId":3,"steps":[{"a":"é","z":1}],"title":"T"})");

        ASSERT_TRUE(save_draft(s.env, json::Value(nullptr)));
        ASSERT_TRUE(load_draft(s.env));
        EXPECT_TRUE(load_draft(s.env)->is_null());
        for (std::string_view stored : { "", "{} x", "{" }) {
            write(file, stored);
            EXPECT_FALSE(load_draft(s.env)) << stored;
        }
        write(file, "42");
        EXPECT_EQ(load_draft(s.env)->dump(), "42");
    }

}
}
