#include "library/renamer.h"

#include "base/atomic_file.h"
#include "library/file_moves.h"
#include "platform/file_ops.h"
#include "settings/face.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <fstream>
#include <random>
#include <set>
#include <sstream>

namespace orvane::library {

namespace fs = std::filesystem;

namespace {

    using PathPairs = std::vector<std::pair<fs::path, fs::path>>;

    bool something_at(const fs::path& path)
    {
        std::error_code ec;
        return fs::exists(fs::symlink_status(path, ec));
    }

    std::string fill(std::string_view pattern, std::string_view value)
    {
        std::string out(pattern);
        auto at = out.find("{}");
        if (at != std::string::npos)
            out.replace(at, 2, value);
        return out;
    }

    std::string fresh_token()
    {
        std::random_device device;
        std::uint64_t value = (std::uint64_t(device()) << 32) ^ device();
        return fmt::format("{:016x}", value);
    }

    struct Staged {
        fs::path temp;
        fs::path target;
        fs::path source;
    };

    std::string journal_text(const std::vector<Staged>& staged)
    {
        auto list = nlohmann::json::array();
        for (const auto& s : staged)
            list.push_back({ { "temp", s.temp.string() }, { "target", s.target.string() }, { "source", s.source.string() } });
        return list.dump();
    }

    // `text` with each control character shown as its picture ("a␀b.png").
    std::string with_control_pictures(std::string_view text)
    {
        std::string shown;
        for (char c : text) {
            auto byte = static_cast<unsigned char>(c);
            if (byte < 0x20 || byte == 0x7f) // U+2400 to U+241F, U+2421
                shown += { '\xe2', '\x90', char(byte == 0x7f ? 0xa1 : 0x80 + byte) };
            else
                shown += c;
        }
        return shown;
    }

}

Renamer::Renamer(
    std::optional<fs::path> journal, std::function<void(RenameProgress)> progress, shell::TaskbarLink taskbar)
    : m_journal(std::move(journal))
    , m_progress(std::move(progress))
    , m_taskbar(std::move(taskbar))
{
}

void Renamer::set_name_check(std::function<bool(const fs::path&, std::string_view)> check)
{
    m_name_check = std::move(check);
}

bool Renamer::has_undo() const
{
    std::lock_guard lock(m_undo_mutex);
    return !m_undo.empty();
}

std::expected<RenameResult, std::string> Renamer::rename_files(Library& library, const std::vector<RenamePair>& items)
{
    const auto& language = library.language();
    PathPairs pairs;
    for (const auto& item : items) {
        auto name = settings::trim_space(item.to);
        if (name.empty() || name == "." || name == "..")
            return std::unexpected(std::string(language.pick("空のファイル名があります", "A file name is empty")));
        if (item.to.find('/') != std::string::npos || item.to.find('\\') != std::string::npos)
            return std::unexpected(fill(language.pick("使用できない文字が含まれています: {}", "Contains characters that cannot be used: {}"), name));
        // The system would cut a name at a NUL; no name of a file holds one,
        // nor any other control character.
        if (settings::has_control_character(item.to))
            return std::unexpected(fill(language.pick("ファイル名に制御文字は使えません: {}", "A file name cannot hold control characters: {}"),
                with_control_pictures(item.to)));
        fs::path from { item.from };
        if (something_at(from) && !library.admits(from))
            return std::unexpected(library.outside_text(item.from));
        pairs.emplace_back(from, from.parent_path() / item.to);
    }
    return apply(library, pairs, true);
}

std::expected<RenameResult, std::string> Renamer::undo_last(Library& library)
{
    PathPairs pairs;
    {
        std::lock_guard lock(m_undo_mutex);
        pairs = std::exchange(m_undo, {});
    }
    if (pairs.empty())
        return std::unexpected(std::string(library.language().pick("元に戻せる操作がありません", "There is nothing to undo")));
    return apply(library, pairs, false);
}

std::expected<RenameResult, std::string> Renamer::apply(Library& library, const PathPairs& pairs, bool record)
{
    RenameResult result;
    if (pairs.empty())
        return result;
    const auto& language = library.language();
    std::lock_guard batch_lock(m_batch_mutex);
    auto taskbar = m_taskbar.start("rename");

    std::set<fs::path> targets;
    for (const auto& [source, target] : pairs) {
        auto name = settings::trim_space(settings::path_text(target.filename()));
        if (name.empty())
            return std::unexpected(std::string(language.pick("空のファイル名があります", "A file name is empty")));
        if (name.find_first_of("\\/:*?\"<>|") != std::string::npos)
            return std::unexpected(fill(language.pick("使用できない文字が含まれています: {}", "Contains characters that cannot be used: {}"), name));
        if (!targets.insert(target).second)
            return std::unexpected(fill(language.pick("変更後の名前が重複しています: {}", "Duplicate new name: {}"), name));
        if (something_at(target)) {
            bool freed = false;
            for (const auto& other : pairs) {
                std::error_code ec;
                if (fs::equivalent(target, other.first, ec) && !ec) {
                    freed = true;
                    break;
                }
            }
            if (!freed)
                return std::unexpected(fill(language.pick("既に存在するため変更できません: {}", "A file with this name already exists: {}"), name));
        }
        if (m_name_check)
            (void)m_name_check(target.parent_path(), name);
        if (!something_at(source))
            return std::unexpected(
                fill(language.pick("元のファイルが見つかりません: {}", "Source file not found: {}"),
                    settings::path_text(source)));
    }

    // The journal names every temporary file before the first one exists.
    auto token = fresh_token();
    std::vector<Staged> planned;
    for (std::size_t i = 0; i < pairs.size(); ++i)
        planned.push_back({ pairs[i].second.parent_path() / fmt::format(".ovrename_tmp_{}_{}", token, i),
            pairs[i].second, pairs[i].first });
    if (m_journal) {
        std::error_code ec;
        fs::create_directories(m_journal->parent_path(), ec);
        if (auto written = base::write_file_replacing(*m_journal, journal_text(planned)); !written)
            return std::unexpected("rename journal: " + written.error());
    }

    std::vector<Staged> staged;
    for (const auto& step : planned) {
        auto moved = platform::rename_no_replace(step.source, step.temp);
        if (!moved) {
            result.errors.push_back(settings::path_text(step.target) + ": " + moved.error().text);
            continue;
        }
        staged.push_back(step);
    }
    std::uint64_t total = staged.size();
    std::uint64_t step_size = std::max<std::uint64_t>(1, total / 200);
    taskbar.set(0, total);
    if (total > 0 && m_progress)
        m_progress({ 0, total });
    PathPairs done_pairs;
    std::uint64_t done = 0;
    for (const auto& step : staged) {
        auto moved = platform::rename_no_replace(step.temp, step.target);
        if (moved) {
            if (settings::is_image_path(step.target))
                library.spawn_index_file(settings::path_text(step.target));
            library.index_forget_path(settings::path_text(step.source));
            done_pairs.emplace_back(step.target, step.source);
            ++result.renamed;
        } else {
            result.errors.push_back(settings::path_text(step.target) + ": " + moved.error().text);
            if (!platform::rename_no_replace(step.temp, step.source)) {
                // The source name was taken meanwhile: keep the file visible
                // under a free name beside it rather than hidden.
                if (auto free = unique_dest_path(step.source.parent_path(), step.source.filename().string()))
                    (void)platform::rename_no_replace(step.temp, *free);
            }
        }
        ++done;
        taskbar.set(done, total);
        if (m_progress && (done == total || done % step_size == 0))
            m_progress({ done, total });
    }
    if (m_journal) {
        std::error_code ec;
        fs::remove(*m_journal, ec);
    }
    std::vector<std::pair<std::string, std::string>> renamed;
    for (const auto& [current, original] : done_pairs)
        renamed.emplace_back(settings::path_text(original), settings::path_text(current));
    library.board().follow_renames(renamed);
    if (record) {
        std::lock_guard lock(m_undo_mutex);
        m_undo.clear();
        for (const auto& [current, original] : done_pairs)
            m_undo.emplace_back(current, original);
    }
    library.bump_rev();
    return result;
}

std::size_t Renamer::recover()
{
    if (!m_journal)
        return 0;
    std::ifstream in(*m_journal);
    if (!in)
        return 0;
    std::stringstream text;
    text << in.rdbuf();
    in.close();
    auto parsed = nlohmann::json::parse(text.str(), nullptr, false);
    // A journal that does not parse is kept for a person to read: the files
    // it names are not guessed at.
    if (!parsed.is_array())
        return 0;
    std::size_t put_back = 0;
    {
        for (const auto& entry : parsed) {
            if (!entry.is_object() || !entry.contains("temp") || !entry.contains("source") || !entry.contains("target"))
                continue;
            fs::path temp = entry["temp"].get<std::string>();
            fs::path source = entry["source"].get<std::string>();
            fs::path target = entry["target"].get<std::string>();
            if (!something_at(temp))
                continue;
            bool back = platform::rename_no_replace(temp, source).has_value()
                || platform::rename_no_replace(temp, target).has_value();
            if (!back) {
                if (auto free = unique_dest_path(source.parent_path(), source.filename().string()))
                    back = platform::rename_no_replace(temp, *free).has_value();
            }
            if (back)
                ++put_back;
        }
    }
    std::error_code ec;
    fs::remove(*m_journal, ec);
    return put_back;
}

}
