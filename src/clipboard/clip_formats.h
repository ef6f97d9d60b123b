#pragma once

// The forms a copy takes besides plain text, as the history keeps them: the
// readable text of a rich copy that came without one, and copied files as
// the lines of their paths. Pure; any thread.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvane::clipboard {

// The text a reader sees in `markup`: tags and comments dropped, scripts and
// styles with their content, blocks and line breaks as line ends, table cells
// apart by a tab, white space within the text collapsed (kept inside <pre>),
// the common character references decoded.
std::string html_to_text(std::string_view markup);

// The local path of a "file://" URI, or none.
std::optional<std::filesystem::path> file_uri_path(std::string_view uri);

// Files as the history's text holds them, one path a line, and back.
std::string file_list_text(const std::vector<std::filesystem::path>& files);
std::vector<std::filesystem::path> file_list_paths(std::string_view text);

}
