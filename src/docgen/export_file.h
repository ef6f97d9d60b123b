#pragma once

// Writing a file where the user chose to export: the bytes go to a hidden
// temporary sibling, which replaces the target only once it is whole, so a
// failed export leaves no partial file and an existing file stays as it was.
// The new file takes the mode of the file it replaces, else 0666 less the
// umask. Blocks on the disk; any thread.

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace orvane::docgen {

enum class ExportStep {
    none,
    create, // the temporary sibling could not be made (a missing folder, no right)
    write, // writing, flushing or renaming it failed; it is gone again
};

struct ExportError {
    ExportStep step = ExportStep::none;
    std::string reason; // the system's text
};

std::expected<void, ExportError> write_export(const std::filesystem::path& target, std::string_view bytes);

}
