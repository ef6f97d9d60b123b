#include "input/accelerator.h"
#include "platform/key_names.h"

#include <gtest/gtest.h>

namespace orvane::input {
namespace {

    std::uint32_t code(std::string_view name) { return platform::key_code_for_name(name).value(); }

    TEST(Accelerator, ParsesModifiersLooselyAndKeyNamesExactly)
    {
        struct Case {
            std::string_view text;
            std::uint32_t mask;
            std::optional<std::string_view> key;
        };
        const Case cases[] = {
            { "Ctrl+Alt+KeyV", mod_control | mod_alt, "KeyV" },
            { " alt + CTRL + KeyV ", mod_control | mod_alt, "KeyV" },
            { "Control+Option+KeyV", mod_control | mod_alt, "KeyV" },
            { "Ctrl+Alt+v", mod_control | mod_alt, std::nullopt },
            { "Ctrl+Alt+keyv", mod_control | mod_alt, std::nullopt },
            { "Ctrl+", mod_control, std::nullopt },
            { "Ctrl+Shift", mod_control | mod_shift, std::nullopt },
            { "Ctrl++KeyA", mod_control, "KeyA" },
            { "Ctrl+Foo+KeyA", mod_control, "KeyA" },
            { "Ctrl+KeyA+Foo", mod_control, std::nullopt },
            { "KeyA+Ctrl", mod_control, "KeyA" },
            { "Win+KeyS", mod_super, "KeyS" },
            { "Meta+KeyS", mod_super, "KeyS" },
            { "Cmd+KeyS", mod_super, "KeyS" },
            { "Super+KeyS", mod_super, "KeyS" },
            { "command+KeyS", mod_super, "KeyS" },
            { "PrintScreen", 0, "PrintScreen" },
            { "printscreen", 0, std::nullopt },
            { "Ctrl+Shift+Alt+PrintScreen", mod_control | mod_shift | mod_alt, "PrintScreen" },
            { "F", 0, std::nullopt },
            { "F35", 0, "F35" },
            { "Numpad7", 0, "Numpad7" },
            { "\u3000Shift\u00a0+\tDigit7", mod_shift, "Digit7" },
            { "", 0, std::nullopt },
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.text));
            auto parsed = parse_accelerator(c.text);
            EXPECT_EQ(parsed.mask, c.mask);
            if (c.key)
                EXPECT_EQ(parsed.key, code(*c.key));
            else
                EXPECT_FALSE(parsed.key.has_value());
        }
    }

    TEST(Accelerator, FoldsMetaIntoSuper)
    {
        EXPECT_EQ(fold_meta(mod_meta | mod_control), mod_super | mod_control);
        EXPECT_EQ(fold_meta(mod_alt), mod_alt);
    }

    TEST(Accelerator, NormalizesToOneCanonicalSpelling)
    {
        struct Case {
            bool ctrl, alt, shift, meta;
            std::string_view key;
            std::string_view canonical;
        };
        const Case cases[] = {
            { true, true, false, false, "KeyV", "ctrl+alt+v" },
            { false, false, false, false, "F12", "f12" },
            { false, false, true, false, "Spacebar", "shift+space" },
            { false, false, false, false, "SPACE", "space" },
            { true, false, false, false, "", "ctrl+" },
            { true, false, true, false, "PrintScreen", "ctrl+shift+printscreen" },
            { false, false, false, false, "Digit7", "7" },
            { false, false, false, false, "NumpadAdd", "numpadadd" },
            { false, false, false, false, "Numpad5", "numpad5" },
            { true, true, true, true, "ArrowUp", "ctrl+alt+shift+meta+arrowup" },
            { false, false, false, false, "KeyVV", "keyvv" },
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.canonical));
            EXPECT_EQ(normalize_accelerator(c.ctrl, c.alt, c.shift, c.meta, c.key), c.canonical);
        }
    }

    TEST(Accelerator, ReadsCanonicalTextBackIntoVirtualKeys)
    {
        struct Case {
            std::string_view text;
            std::optional<std::uint32_t> vk;
            bool ctrl = false, alt = false, shift = false, meta = false;
        };
        const Case cases[] = {
            { "ctrl+shift+5", 0x35, true, false, true },
            { "ctrl+numpad7", 0x67, true },
            { "numpad07", 0x67 },
            { "alt+f24", 0x87, false, true },
            { "f1", 0x70 },
            { "meta+z", 0x5A, false, false, false, true },
            { "f25", std::nullopt },
            { "f0", std::nullopt },
            { "numpad10", std::nullopt },
            { "numpadadd", std::nullopt },
            { "Ctrl+v", std::nullopt },
            { "ctrl+arrowup", std::nullopt },
            { "ctrl+V", std::nullopt },
            { "", std::nullopt },
            { "ctrl+", std::nullopt },
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.text));
            auto parsed = parse_canonical_accelerator(c.text);
            ASSERT_EQ(parsed.has_value(), c.vk.has_value());
            if (!parsed)
                continue;
            EXPECT_EQ(parsed->text, c.text);
            EXPECT_EQ(parsed->vk, *c.vk);
            EXPECT_EQ(parsed->ctrl, c.ctrl);
            EXPECT_EQ(parsed->alt, c.alt);
            EXPECT_EQ(parsed->shift, c.shift);
            EXPECT_EQ(parsed->meta, c.meta);
        }
    }

}
}
