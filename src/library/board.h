#pragma once

// The workspace board: a list of image paths from anywhere on the disk that
// the user gathers without importing them, kept across restarts, and a
// private copy (the stash) of every image on it, so that an image whose
// original went away is still shown and processed through its copy. The page
// is the only writer of the board and always saves the whole list.

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace orvane::library {

class Board {
public:
    // `local_data` is the application's local data folder; none when it
    // could not be resolved (then nothing is stored or stashed).
    explicit Board(std::optional<std::filesystem::path> local_data);

    // The paths whose file or stashed copy exists, in board order. A board
    // file that cannot be read or parsed reads as empty.
    std::vector<std::string> load() const;
    // Replaces the board file through a temporary sibling; fails with the
    // system's text.
    std::expected<void, std::string> save(const std::vector<std::string>& paths) const;
    // Copies each existing file into the stash (replacing an older copy);
    // failures are passed over.
    void stash(const std::vector<std::string>& paths) const;
    void forget(const std::vector<std::string>& paths) const;
    // Puts each entry's new name on the board where its old one was (the
    // renamer's, which alone makes a board entry of a name no one handed
    // over). Pairs are (old, new); failures are passed over.
    void follow_renames(const std::vector<std::pair<std::string, std::string>>& renamed) const;
    void clear_stash() const;
    // At start: removes stashed copies no board entry refers to. A board file
    // that does not parse is kept aside as "workspace-board.json.damaged" and
    // nothing is pruned, so a damaged file never costs the copies.
    void prune() const;

    // Where the stashed copy of `path` lives; none without a stash folder.
    std::optional<std::filesystem::path> stash_path(std::string_view path) const;
    // The file itself when it exists, else its stashed copy when that exists,
    // else `path` unchanged.
    std::filesystem::path resolve_with_stash(std::string_view path) const;
    // Whether `path` is on the board (exact text).
    bool holds(std::string_view path) const;

    std::optional<std::filesystem::path> cache_dir() const;
    std::optional<std::filesystem::path> board_path() const;

private:
    // None: missing or damaged file (`damaged` tells which).
    std::optional<std::vector<std::string>> read_board(bool* damaged) const;

    std::optional<std::filesystem::path> m_local_data;
};

// 64-bit FNV-1a of the bytes, as 16 lower-case hex digits.
std::string fnv1a64_hex(std::string_view bytes);

}
