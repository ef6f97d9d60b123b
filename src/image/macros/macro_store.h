#pragma once

// The editor's stored macros: one MacroFile per id in the "macros" folder of
// the local data folder. Ids are 1 to 64 of A-Z a-z 0-9 - _, checked before
// any path is made. Files are written through a temporary sibling and a
// rename, so a crash never leaves half a macro; a damaged file that a save
// replaces is first moved aside ("<id>.json.damaged-<ms>"), not lost. The file
// system is the only state; any thread; blocks on file work.

#include "base/ui_language.h"
#include "image/macros/macro_file.h"

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace orvane::image::macros {

namespace fs = std::filesystem;

struct MacroEntry {
    std::string id;
    std::string name;
    std::int64_t created_unix_ms = 0;
    bool operator==(const MacroEntry&) const = default;
};

bool valid_macro_id(std::string_view id);

class MacroStore {
public:
    // `local_data` resolves the local data folder; `language` is read when a
    // text is produced.
    MacroStore(std::function<std::expected<fs::path, std::string>()> local_data, const base::UiLanguageFlag& language);

    // Newest first; files that do not read as a macro are left out.
    std::expected<std::vector<MacroEntry>, std::string> list() const;
    std::expected<std::string, std::string> load(std::string_view id) const;
    std::expected<MacroEntry, std::string> save(
        std::string_view id, std::string_view name, std::string content, std::int64_t now_unix_ms) const;
    std::expected<MacroEntry, std::string> rename(std::string_view id, std::string_view name) const;
    std::expected<void, std::string> remove(std::string_view id) const;

private:
    std::expected<fs::path, std::string> folder() const;
    std::expected<fs::path, std::string> path_of(std::string_view id) const;
    std::expected<MacroFile, std::string> read(const fs::path& path) const;
    // The path of a valid id and the macro it holds.
    std::expected<std::pair<fs::path, MacroFile>, std::string> find(std::string_view id) const;
    std::string normalised_name(std::string_view name) const;

    std::function<std::expected<fs::path, std::string>()> m_local_data;
    const base::UiLanguageFlag& m_language;
};

}
