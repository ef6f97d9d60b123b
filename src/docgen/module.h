#pragma once

// The document generator's module (owner 19): the bodies of the Doc view's
// commands over the document store, the DOCX export and the print window.

#include "commands/module.h"
#include "commands/module_row.h"
#include "platform/clock.h"
#include "platform/folders.h"
#include "platform/opener.h"

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace orvane::shell {
class Shell;
}

namespace orvane::docgen {

struct ModuleInputs {
    // Each outlives the bodies.
    const platform::Folders& folders;
    commands::StateRegistry& states;
    // Opens the documents folder in the file manager; null: that fails.
    platform::Opener* opener = nullptr;
    // The print window's windows; null: printing fails.
    shell::Shell* shell = nullptr;
    platform::Clock* clock = nullptr;
    // Where a print goes without its dialog (a PDF file's path); unset or
    // none: the print dialog.
    std::function<std::optional<std::string>()> print_to_pdf;
    // Whether a save dialog gave `token` for writing exactly `path`; the
    // exports write nowhere else. Unset: they write nowhere.
    std::function<bool(std::string_view token, const std::filesystem::path& path)> save_target_admitted;
};

inline constexpr int module_owner = 19;
void fill_module(commands::ModuleFill& fill, ModuleInputs inputs);

// This module's row of the application's list.
commands::ModuleRow module_row();

}
