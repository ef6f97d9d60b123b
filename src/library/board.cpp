#include "library/board.h"

#include "base/atomic_file.h"
#include "settings/face.h"

#include <nlohmann/json.hpp>

#include <fmt/format.h>

#include <algorithm>
#include <fstream>
#include <set>
#include <sstream>

namespace orvane::library {

namespace fs = std::filesystem;

std::string fnv1a64_hex(std::string_view bytes)
{
    std::uint64_t hash = 0xcbf29ce484222325ull;
    for (unsigned char c : bytes) {
        hash ^= c;
        hash *= 0x100000001b3ull;
    }
    return fmt::format("{:016x}", hash);
}

Board::Board(std::optional<fs::path> local_data)
    : m_local_data(std::move(local_data))
{
}

std::optional<fs::path> Board::board_path() const
{
    if (!m_local_data)
        return std::nullopt;
    std::error_code ec;
    fs::create_directories(*m_local_data, ec);
    return *m_local_data / "workspace-board.json";
}

std::optional<fs::path> Board::cache_dir() const
{
    if (!m_local_data)
        return std::nullopt;
    auto dir = *m_local_data / "workspace-cache";
    std::error_code ec;
    fs::create_directories(dir, ec);
    return dir;
}

std::optional<fs::path> Board::stash_path(std::string_view path) const
{
    auto dir = cache_dir();
    if (!dir)
        return std::nullopt;
    auto ext = settings::path_extension(fs::path(std::string(path))).value_or("img");
    return *dir / (fnv1a64_hex(path) + "." + ext);
}

fs::path Board::resolve_with_stash(std::string_view path) const
{
    fs::path original { std::string(path) };
    if (base::metadata_readable(original))
        return original;
    if (auto stashed = stash_path(path); stashed && base::metadata_readable(*stashed))
        return *stashed;
    return original;
}

std::optional<std::vector<std::string>> Board::read_board(bool* damaged) const
{
    *damaged = false;
    auto path = board_path();
    if (!path)
        return std::nullopt;
    std::ifstream in(*path, std::ios::binary);
    if (!in)
        return std::nullopt;
    std::stringstream text;
    text << in.rdbuf();
    auto parsed = nlohmann::json::parse(text.str(), nullptr, false);
    if (parsed.is_discarded() || !parsed.is_array()
        || !std::all_of(parsed.begin(), parsed.end(), [](const auto& v) { return v.is_string(); })) {
        *damaged = true;
        return std::nullopt;
    }
    return parsed.get<std::vector<std::string>>();
}

std::vector<std::string> Board::load() const
{
    bool damaged = false;
    auto board = read_board(&damaged);
    std::vector<std::string> kept;
    if (!board)
        return kept;
    for (auto& path : *board) {
        if (base::metadata_readable(fs::path(path))) {
            kept.push_back(std::move(path));
            continue;
        }
        if (auto stashed = stash_path(path); stashed && base::metadata_readable(*stashed))
            kept.push_back(std::move(path));
    }
    return kept;
}

bool Board::holds(std::string_view path) const
{
    bool damaged = false;
    auto board = read_board(&damaged);
    return board && std::find(board->begin(), board->end(), path) != board->end();
}

std::expected<void, std::string> Board::save(const std::vector<std::string>& paths) const
{
    auto path = board_path();
    if (!path)
        return {};
    return base::write_file_replacing(*path, nlohmann::json(paths).dump());
}

void Board::stash(const std::vector<std::string>& paths) const
{
    for (const auto& path : paths) {
        fs::path source { path };
        std::error_code ec;
        if (!fs::is_regular_file(source, ec))
            continue;
        auto target = stash_path(path);
        if (!target)
            continue;
        fs::copy_file(source, *target, fs::copy_options::overwrite_existing, ec);
    }
}

void Board::follow_renames(const std::vector<std::pair<std::string, std::string>>& renamed) const
{
    bool damaged = false;
    auto board = read_board(&damaged);
    if (!board)
        return;
    bool changed = false;
    for (const auto& [from, to] : renamed)
        for (auto& entry : *board)
            if (entry == from) {
                entry = to;
                changed = true;
            }
    if (changed)
        (void)save(*board);
}

void Board::forget(const std::vector<std::string>& paths) const
{
    for (const auto& path : paths) {
        if (auto target = stash_path(path)) {
            std::error_code ec;
            fs::remove(*target, ec);
        }
    }
}

void Board::clear_stash() const
{
    if (!m_local_data)
        return;
    std::error_code ec;
    fs::remove_all(*m_local_data / "workspace-cache", ec);
}

void Board::prune() const
{
    if (!m_local_data)
        return;
    auto dir = *m_local_data / "workspace-cache";
    std::error_code ec;
    if (!fs::is_directory(dir, ec))
        return;
    bool damaged = false;
    auto board = read_board(&damaged);
    if (damaged) {
        auto path = *board_path();
        fs::rename(path, fs::path(path.native() + ".damaged"), ec);
        return;
    }
    if (!board || board->empty()) {
        fs::remove_all(dir, ec);
        return;
    }
    std::set<fs::path> wanted;
    for (const auto& path : *board)
        if (auto stashed = stash_path(path))
            wanted.insert(*stashed);
    settings::for_each_entry(dir, [&wanted](const fs::directory_entry& entry) {
        std::error_code ec;
        if (entry.is_regular_file(ec) && !wanted.contains(entry.path()))
            fs::remove(entry.path(), ec);
    });
}

}
