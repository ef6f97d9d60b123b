#pragma once

// The key codes of the global-shortcut service, named by the `code` values
// of the W3C UI Events standard ("KeyA", "Digit7", "F12", "PrintScreen",
// "ArrowUp"). Names match exactly, case included. Pure; any thread.

#include <cstdint>
#include <optional>
#include <string_view>

namespace orvane::platform {

// The code of a key name, or nothing for a text that names no key.
std::optional<std::uint32_t> key_code_for_name(std::string_view name);
// The name of a code; empty for a code no name has.
std::string_view key_name_for_code(std::uint32_t code);

}
