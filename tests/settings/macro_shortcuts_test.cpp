#include "settings/macro_shortcuts.h"
#include "settings/settings_support.h"

#include <gtest/gtest.h>

namespace orvane::settings {
namespace {

    using testing::read_file;
    using testing::ScratchHome;

    TEST(MacroShortcuts, ReplaceTheWholeMapAndComeBackSorted)
    {
        ScratchHome home;
        SettingsState state(home.folders(), AppSettings());
        EXPECT_EQ(editor_macro_shortcuts_json(state), "{}");
        ASSERT_TRUE(set_editor_macro_shortcuts(
            state, { { "b", "x" }, { "a", "y" }, { "q\"", "not an accelerator" } }));
        EXPECT_EQ(editor_macro_shortcuts_json(state), R"({"a":"y","b":"x","q\"":"not an accelerator"})");
        ASSERT_TRUE(set_editor_macro_shortcuts(state, {}));
        EXPECT_TRUE(get_editor_macro_shortcuts(state).empty());
        EXPECT_TRUE(read_file(home.settings_file()).ends_with("  \"editor_macro_shortcuts\": {}\n}"));
    }

    TEST(MacroShortcuts, FailedWriteKeepsTheStoredMap)
    {
        ScratchHome home;
        AppSettings record;
        record.editor_macro_shortcuts = { { "m", "Ctrl+M" } };
        SettingsState state(home.folders(), record);
        home.block_writes();
        EXPECT_FALSE(set_editor_macro_shortcuts(state, {}));
        EXPECT_EQ(get_editor_macro_shortcuts(state), record.editor_macro_shortcuts);
    }

}
}
