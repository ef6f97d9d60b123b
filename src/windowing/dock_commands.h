#pragma once

// The command bodies of the pins and the dock, filled from the windowing
// module.

#include "commands/module.h"
#include "platform/clipboard_writer.h"
#include "shell/shell.h"
#include "windowing/dock.h"
#include "windowing/pin_windows.h"

#include <memory>

namespace orvane::windowing {

struct PinCommandInputs {
    std::shared_ptr<PinWindows> pins;
    platform::ClipboardWriter* clipboard = nullptr;
    shell::Shell* shell = nullptr;
};

// pin_image_file, get_pin_image, copy_pin_image, pin_touched, close_pin.
void fill_pin_bodies(commands::ModuleFill& fill, PinCommandInputs inputs);

// The dock's commands; none is filled without a dock.
void fill_dock_bodies(commands::ModuleFill& fill, std::shared_ptr<Dock> dock);

// A file to be pinned larger than this is refused: it would be read whole,
// and again on each load of an animated pin's page.
inline constexpr std::uintmax_t pin_file_max_bytes = pin_source_max_bytes;

// Refuses a file above `max_bytes` (or one that cannot be measured) with a
// text that says so. Any thread.
std::expected<void, std::string> check_pin_file_size(const std::filesystem::path& path, std::uintmax_t max_bytes);

}
