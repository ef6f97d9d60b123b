#include "files.h"
#include "platform/fakes.h"
#include "templates/template_commands.h"

#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <tuple>
#include <string>
#include <vector>

namespace orvane::templates {
namespace {

    namespace fs = std::filesystem;

    // A store in a scratch data folder, its events and error lines counted.
    struct StoreFixture {
        testing::ScratchFolder root;
        std::atomic<bool> sync { false };
        std::atomic<int> events { 0 };
        std::vector<std::string> lines;
        std::vector<fs::path> kept;
        TemplateStore store { TemplateStoreSeams {
            .local_dir = [this] { return std::optional<fs::path>(root.path()); },
            .sync_enabled = [this] { return sync.load(); },
            .changed = [this] { ++events; },
            .stderr_line = [this](std::string_view line) { lines.emplace_back(line); },
            .now_ms = [] { return std::uint64_t(1234); },
            .kept_aside = [this](const fs::path& file) { kept.push_back(file); },
        } };
        VaultKeySlot key;
        base::UiLanguageFlag language;
        TemplateIds ids { [] { return std::uint64_t(1700000000000); } };
        TemplateContext context { store, key, language, ids };

        StoreFixture() { language.set_from_language("en"); }
        fs::path local_file() const { return root.path() / templates_file; }
        fs::path shared_file() const { return root.path() / sync_folder / templates_file; }
        void open_vault()
        {
            std::array<std::uint8_t, 32> bytes {};
            bytes.fill(7);
            key.set(VaultKey(bytes));
        }
        std::vector<std::string> names()
        {
            std::vector<std::string> out;
            for (const auto& g : store.list())
                out.push_back(g.name);
            return out;
        }
    };

    const std::string one_group = R"([{"id":"g1","name":"Shared","items":[{"id":"t1","title":"a","text":"x"}]}])";

}

TEST(TemplateStore, CreatesTheLocalFileOnTheFirstAdd)
{
    StoreFixture f;
    EXPECT_TRUE(f.store.list().empty());
    EXPECT_FALSE(fs::exists(f.local_file()));
    auto id = add_group(f.context, "   ", "vault");
    EXPECT_TRUE(id.starts_with("g1700000000000-0"));
    auto groups = parse_template_groups(testing::read_file(f.local_file()));
    ASSERT_TRUE(groups);
    ASSERT_EQ(groups->size(), 1u);
    EXPECT_EQ((*groups)[0].name, "New vault");
    EXPECT_EQ((*groups)[0].kind, "vault");
    EXPECT_EQ(f.events.load(), 1);
}

// The user hears once where the unreadable list went, and its bytes are
// there: at the load that found it, and at a sync switch that would write
// over it.
TEST(TemplateStore, KeepsAnUnreadableFileAsideAndTellsOnce)
{
    const std::string damaged = "[{\"id\":\"g1\",\"name\":";
    {
        SCOPED_TRACE("at load");
        StoreFixture f;
        testing::write_file(f.local_file(), damaged);
        EXPECT_TRUE(f.store.list().empty());
        ASSERT_EQ(f.kept.size(), 1u) << "told at the load, before any write";
        EXPECT_EQ(f.kept[0], f.root.path() / "clipboard_templates.json.damaged-1234");
        EXPECT_EQ(testing::read_file(f.kept[0]), damaged);
        EXPECT_EQ(testing::read_file(f.local_file()), damaged) << "a load writes nothing over the file";
        // The next start finds the same bytes already kept: no second copy, no second notice.
        std::vector<fs::path> again;
        TemplateStore next { TemplateStoreSeams {
            .local_dir = [&] { return std::optional<fs::path>(f.root.path()); },
            .sync_enabled = [] { return false; },
            .changed = {},
            .stderr_line = {},
            .now_ms = [] { return std::uint64_t(5678); },
            .kept_aside = [&](const fs::path& file) { again.push_back(file); },
        } };
        EXPECT_TRUE(next.list().empty());
        EXPECT_TRUE(again.empty());
        EXPECT_FALSE(fs::exists(f.root.path() / "clipboard_templates.json.damaged-5678"));
        add_group(f.context, "Mail", std::nullopt);
        add_group(f.context, "Work", std::nullopt);
        EXPECT_EQ(f.kept.size(), 1u);
        EXPECT_EQ(testing::read_file(f.kept[0]), damaged);
        EXPECT_EQ(f.names(), (std::vector<std::string> { "Mail", "Work" }));
        EXPECT_TRUE(parse_template_groups(testing::read_file(f.local_file())));
    }
    {
        SCOPED_TRACE("at the sync switch");
        StoreFixture f;
        testing::write_file(f.local_file(), one_group);
        fs::create_directories(f.shared_file().parent_path());
        testing::write_file(f.shared_file(), damaged);
        EXPECT_EQ(f.names(), std::vector<std::string> { "Shared" });
        f.store.sync_setting_changed(false, true);
        ASSERT_EQ(f.kept.size(), 1u);
        EXPECT_EQ(testing::read_file(f.kept[0]), damaged);
        EXPECT_EQ(f.kept[0].parent_path(), f.shared_file().parent_path());
        EXPECT_EQ(f.names(), std::vector<std::string> { "Shared" });
    }
}

TEST(TemplateStore, ReloadsTheSharedFileOnlyWhenAnotherComputerChangedIt)
{
    StoreFixture f;
    f.sync = true;
    add_group(f.context, "Ours", std::nullopt);
    f.events = 0;
    f.store.reload_shared();
    EXPECT_EQ(f.events.load(), 0);
    // Half-written by the sync engine: skipped, the list kept.
    testing::write_file(f.shared_file(), "[{\"id\":");
    fs::last_write_time(f.shared_file(), fs::last_write_time(f.shared_file()) + std::chrono::seconds(5));
    f.store.reload_shared();
    EXPECT_EQ(f.names(), std::vector<std::string> { "Ours" });
    ASSERT_EQ(f.lines.size(), 1u);
    EXPECT_EQ(f.lines[0], "[templates] reload skipped: shared file unreadable/malformed (transient?)");
    testing::write_file(f.shared_file(), one_group);
    fs::last_write_time(f.shared_file(), fs::last_write_time(f.shared_file()) + std::chrono::seconds(10));
    f.store.reload_shared();
    EXPECT_EQ(f.names(), std::vector<std::string> { "Shared" });
    EXPECT_EQ(f.events.load(), 1);
}

TEST(TemplateStore, SwitchingSyncAdoptsASharedListOrPublishesTheLocalOne)
{
    {
        StoreFixture f;
        add_group(f.context, "Local", std::nullopt);
        fs::create_directories(f.shared_file().parent_path());
        testing::write_file(f.shared_file(), one_group);
        f.store.sync_setting_changed(false, true);
        EXPECT_EQ(f.names(), std::vector<std::string> { "Shared" });
        EXPECT_NE(testing::read_file(f.local_file()).find("Local"), std::string::npos);
    }
    {
        StoreFixture f;
        add_group(f.context, "Local", std::nullopt);
        fs::create_directories(f.shared_file().parent_path());
        testing::write_file(f.shared_file(), "[]");
        f.store.sync_setting_changed(false, true);
        EXPECT_NE(testing::read_file(f.shared_file()).find("Local"), std::string::npos);
    }
}

TEST(TemplateConflictMerge, AddsWhatTheCopiesHaveAndDeletesThemOnlyOnceWritten)
{
    StoreFixture f;
    f.sync = true;
    fs::create_directories(f.shared_file().parent_path());
    testing::write_file(f.shared_file(), one_group);
    const auto dir = f.shared_file().parent_path();
    testing::write_file(dir / "clipboard_templates.sync-conflict-1.json",
        R"([{"id":"g1","name":"Renamed","items":[{"id":"t1","title":"b","text":"y"},{"id":"t2","title":"new","text":"z"}]},)"
        R"({"id":"g9","name":"Theirs","items":[]}])");
    testing::write_file(dir / "clipboard_templates.sync-conflict-2.json", "[{broken");
    for (auto name : { "clipboard_templates.sync-conflict-3.txt", "Clipboard_templates.sync-conflict-4.json", "clipboard_templates.copy.json" })
        testing::write_file(dir / name, "[]");
    auto list = f.store.list();
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].name, "Shared");
    ASSERT_EQ(list[0].items.size(), 2u);
    EXPECT_EQ(list[0].items[0].title, "a");
    EXPECT_EQ(list[0].items[1].id, "t2");
    EXPECT_EQ(list[1].id, "g9");
    EXPECT_NE(testing::read_file(f.shared_file()).find("g9"), std::string::npos);
    EXPECT_FALSE(fs::exists(dir / "clipboard_templates.sync-conflict-1.json"));
    // The unreadable copy and the names that are no copies stay.
    for (auto name : { "clipboard_templates.sync-conflict-2.json", "clipboard_templates.sync-conflict-3.txt",
             "Clipboard_templates.sync-conflict-4.json", "clipboard_templates.copy.json" })
        EXPECT_TRUE(fs::exists(dir / name)) << name;
}

TEST(TemplateCommands, SealsSecretsAndVaultTitles)
{
    StoreFixture f;
    auto box = add_group(f.context, "Box", "vault");
    auto text = add_group(f.context, "Text", std::nullopt);
    EXPECT_EQ(add_item(f.context, text, "t", " \n ", true).error(), "No value entered");
    EXPECT_EQ(add_item(f.context, box, "t", "value", std::nullopt).error(), "vault_locked");
    EXPECT_EQ(add_item(f.context, "nope", "t", "", false).error(), "Group not found");
    EXPECT_TRUE(add_item(f.context, text, "plain", "", false));
    f.open_vault();
    auto secret = add_item(f.context, box, "  word  ", " pass word ", std::nullopt);
    ASSERT_TRUE(secret);
    auto stored = f.store.list()[0].items.at(0);
    EXPECT_TRUE(stored.secret);
    EXPECT_EQ(stored.text, "");
    EXPECT_EQ(stored.title, "");
    EXPECT_EQ(f.key.decrypt_text(*stored.title_cipher)->str(), "word");
    EXPECT_EQ(item_text(f.context, *secret)->str(), " pass word ");
    // An empty value keeps the stored secret and changes only the title.
    ASSERT_TRUE(update_item(f.context, box, *secret, "other", "", std::nullopt));
    EXPECT_EQ(f.store.list()[0].items.at(0).cipher, stored.cipher);
    EXPECT_EQ(templates_for_page(f.context, true)[0].items.at(0).title, "other");
    EXPECT_EQ(templates_for_page(f.context, false)[0].items.at(0).title, "");
    f.key.clear();
    EXPECT_FALSE(item_text(f.context, *secret));
    EXPECT_EQ(templates_for_page(f.context, true)[0].items.at(0).title, "");
    EXPECT_FALSE(templates_for_page(f.context, true)[0].items.at(0).cipher);
}

TEST(TemplateCommands, MovesAGroupAmongItsOwnKindOnly)
{
    for (auto [moved, dir, expected] : { std::tuple { "B", -1, "BAV" }, std::tuple { "A", 1, "VBA" },
             std::tuple { "A", -1, "AVB" }, std::tuple { "V", 1, "AVB" } }) {
        StoreFixture f;
        std::map<std::string, std::string> ids;
        for (auto [name, kind] : { std::pair { "A", "text" }, { "V", "vault" }, { "B", "text" } })
            ids[name] = add_group(f.context, name, std::string(kind));
        move_group(f.context, ids[moved], dir);
        std::string order;
        for (const auto& name : f.names())
            order += name;
        EXPECT_EQ(order, expected) << moved << " " << dir;
    }
}

TEST(TemplateCommands, OrdersItemsAndThePopupList)
{
    StoreFixture f;
    auto a = add_group(f.context, "A", std::nullopt);
    std::vector<std::string> items;
    for (auto t : { "a", "b", "c" })
        items.push_back(*add_item(f.context, a, t, t, false));
    auto order = [&] {
        std::string out;
        for (const auto& item : f.store.list()[0].items)
            out += item.title;
        return out;
    };
    set_item_order(f.context, a, { items[2], items[0], items[0], "z" });
    EXPECT_EQ(order(), "cab");
    move_item(f.context, a, items[2], -1);
    EXPECT_EQ(order(), "cab");
    move_item(f.context, a, items[2], 2);
    EXPECT_EQ(order(), "bac");
    set_popup_order(f.context, { items[1], items[1] });
    EXPECT_EQ(f.store.list()[0].items[0].rank, std::optional<std::uint32_t>(0));
    EXPECT_FALSE(f.store.list()[0].items[1].rank);
    set_popup_order(f.context, {});
    EXPECT_FALSE(f.store.list()[0].items[0].rank);
}

TEST(TemplateCommands, ImportAddsOnlyWhatIsNew)
{
    StoreFixture f;
    auto g = add_group(f.context, "Mine", std::nullopt);
    ASSERT_TRUE(add_item(f.context, g, "x", "y", false));
    const auto file = f.root.path() / "export.json";
    ASSERT_TRUE(export_templates(f.context, file));
    EXPECT_EQ(*import_templates(f.context, file), 0u);
    testing::write_file(file, "[{\"id\":\"" + g + R"(","name":"Other","items":[{"id":"n1","title":"","text":"1","rank":3},{"id":"n2","title":"","text":"2"}]}])");
    EXPECT_EQ(*import_templates(f.context, file), 2u);
    auto list = f.store.list();
    EXPECT_EQ(list[0].name, "Mine");
    EXPECT_EQ(list[0].items.size(), 3u);
    EXPECT_FALSE(list[0].items[1].rank);
    testing::write_file(file, "not json");
    EXPECT_TRUE(import_templates(f.context, file).error().starts_with("Not a valid text snippets file: "));
}

TEST(TemplateCommands, CollectsSecretsIntoTheVaultBox)
{
    StoreFixture f;
    auto box = add_group(f.context, "Box", "vault");
    auto text = add_group(f.context, "Text", std::nullopt);
    EXPECT_EQ(collect_secrets_to_vault(f.context, box).error(), "vault_locked");
    f.open_vault();
    EXPECT_EQ(*collect_secrets_to_vault(f.context, box), 0u);
    ASSERT_TRUE(add_item(f.context, text, "one", "1", true));
    ASSERT_TRUE(add_item(f.context, text, "two", "2", true));
    ASSERT_TRUE(add_item(f.context, text, "plain", "3", false));
    EXPECT_EQ(collect_secrets_to_vault(f.context, text).error(), "Vault box not found");
    EXPECT_EQ(*collect_secrets_to_vault(f.context, box), 2u);
    auto list = f.store.list();
    EXPECT_EQ(list[0].items.size(), 2u);
    EXPECT_EQ(list[1].items.size(), 1u);
    EXPECT_EQ(f.key.decrypt_text(*list[0].items[1].title_cipher)->str(), "two");
}

TEST(TemplateCommands, ReencipheringKeepsEverySecretOrChangesNothing)
{
    StoreFixture f;
    f.open_vault();
    auto box = add_group(f.context, "Box", "vault");
    auto id = add_item(f.context, box, "title", "value", std::nullopt);
    ASSERT_TRUE(id);
    std::array<std::uint8_t, 32> bytes {};
    bytes.fill(7);
    VaultKey old_key(bytes), wrong;
    bytes.fill(9);
    VaultKey new_key(bytes);
    auto list = f.store.list();
    list[0].items[0].more["note_cipher"] = "not a cipher";
    auto moved = reencrypt_list(list, old_key, new_key);
    ASSERT_TRUE(moved);
    EXPECT_EQ(moved->skipped, 1u);
    EXPECT_EQ(vault_decrypt(new_key, *moved->list[0].items[0].cipher)->str(), "value");
    EXPECT_EQ(vault_decrypt(new_key, *moved->list[0].items[0].title_cipher)->str(), "title");
    EXPECT_EQ(reencrypt_list(list, wrong, new_key).error(), "decrypt/auth");
}

}
