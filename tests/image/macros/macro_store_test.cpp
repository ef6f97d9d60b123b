#include "image/macros/macro_store.h"

#include "platform/fakes.h"

#include <gtest/gtest.h>

#include <fstream>

namespace orvane::image::macros {
namespace {

    template<class T> std::string error_of(const std::expected<T, std::string>& result)
    {
        return result ? std::string() : result.error();
    }

    struct Store {
        Store() { language.set_from_language("en"); }
        fs::path local() const { return scratch.path() / "data"; }
        fs::path file(const std::string& name) const { return local() / "macros" / name; }
        void write(const std::string& name, std::string_view text) const
        {
            fs::create_directories(local() / "macros");
            std::ofstream(file(name), std::ios::binary) << text;
        }
        MacroStore store() const
        {
            return MacroStore([this]() -> std::expected<fs::path, std::string> { return local(); }, language);
        }
        testing::ScratchFolder scratch;
        base::UiLanguageFlag language;
    };

    TEST(MacroStore, SaveListLoadRenameDelete)
    {
        Store s;
        auto store = s.store();
        auto listed = store.list();
        ASSERT_TRUE(listed);
        EXPECT_TRUE(listed->empty());
        EXPECT_TRUE(fs::is_directory(s.local() / "macros"));

        EXPECT_EQ(store.save("macro-1", "  First \u3000", R"({"a":1})", 100), (MacroEntry { "macro-1", "First", 100 }));
        EXPECT_EQ(store.save("macro-2", " \u3000 ", "{}", 200), (MacroEntry { "macro-2", "Untitled macro", 200 }));
        // A second save keeps the first creation time, so the order holds.
        EXPECT_EQ(store.save("macro-1", "Renamed by save", R"({"a":2})", 300),
            (MacroEntry { "macro-1", "Renamed by save", 100 }));
        EXPECT_EQ(store.list(), (std::vector<MacroEntry> { { "macro-2", "Untitled macro", 200 }, { "macro-1", "Renamed by save", 100 } }));
        EXPECT_EQ(store.load("macro-1"), R"({"a":2})");
        std::ifstream in(s.file("macro-1.json"));
        std::string stored((std::istreambuf_iterator<char>(in)), {});
        EXPECT_EQ(stored, R"({"name":"Renamed by save","createdUnixMs":100,"content":"{\"a\":2}"})");

        EXPECT_EQ(store.rename("macro-2", "Second"), (MacroEntry { "macro-2", "Second", 200 }));
        EXPECT_EQ(store.load("macro-2"), "{}");
        EXPECT_TRUE(store.remove("macro-2"));
        EXPECT_TRUE(store.remove("macro-2")) << "a missing file is no error";
        EXPECT_EQ(store.list()->size(), 1u);
        // No temporary sibling stays behind.
        EXPECT_FALSE(fs::exists(s.file("macro-1.json.tmp")));
    }

    TEST(MacroStore, IdsAreCheckedBeforeAnyFileIsTouched)
    {
        Store s;
        auto store = s.store();
        const std::string longest(64, 'a');
        EXPECT_TRUE(store.save(longest, "x", "", 1));
        for (std::string id : { std::string(65, 'a'), std::string(), std::string("a.b"), std::string("a b"),
                 std::string("../a"), std::string("\xc3\xa9") }) {
            EXPECT_EQ(error_of(store.load(id)), "Invalid macro ID") << id;
            EXPECT_EQ(error_of(store.remove(id)), "Invalid macro ID") << id;
            EXPECT_EQ(error_of(store.save(id, "x", "", 1)), "Invalid macro ID") << id;
        }
        s.language.set_from_language("ja");
        EXPECT_EQ(error_of(store.load("a/b")), "不正なマクロIDです");
        EXPECT_EQ(store.save("m", "   ", "", 1)->name, "無題のマクロ");
        EXPECT_FALSE(fs::exists(s.local() / "a"));
    }

    TEST(MacroStore, ListingSkipsWhatIsNotAMacroAndLoadingNamesTheFault)
    {
        Store s;
        s.write("good.json", R"({"name":"G","createdUnixMs":5,"content":""})");
        s.write("upper.JSON", R"({"name":"U","createdUnixMs":5,"content":""})");
        s.write("note.txt", "hello");
        s.write("broken.json", "{");
        s.write("lacking.json", R"({"name":"L","content":""})");
        s.write("with space.json", R"({"name":"S","createdUnixMs":7,"content":""})");
        fs::create_directories(s.file("folder.json"));
        auto store = s.store();
        EXPECT_EQ(store.list(), (std::vector<MacroEntry> { { "with space", "S", 7 }, { "good", "G", 5 } }));
        EXPECT_EQ(error_of(store.load("with space")), "Invalid macro ID");
        EXPECT_EQ(error_of(store.load("lacking")),
            "Failed to load the macro: missing field `createdUnixMs` at line 1 column 25");
        EXPECT_TRUE(error_of(store.load("absent")).starts_with("Could not open the macro: ")) << error_of(store.load("absent"));
        EXPECT_TRUE(error_of(store.rename("absent", "x")).starts_with("Could not open the macro: "));
    }

    TEST(MacroStore, ADamagedFileIsKeptAsideWhenASaveReplacesIt)
    {
        Store s;
        s.write("m.json", "{\"name\":\"half");
        auto store = s.store();
        EXPECT_EQ(store.save("m", "New", "c", 900), (MacroEntry { "m", "New", 900 }));
        std::ifstream aside(s.file("m.json.damaged-900"));
        std::string kept((std::istreambuf_iterator<char>(aside)), {});
        EXPECT_EQ(kept, "{\"name\":\"half");
        EXPECT_EQ(store.list(), (std::vector<MacroEntry> { { "m", "New", 900 } }));
    }

}
}
