#include "recorder/pending_roots.h"

#include "base/atomic_file.h"
#include "json/text.h"
#include "recorder/place_later.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <mutex>

namespace orvane::recorder {

namespace {

    std::mutex& pending_roots_mutex()
    {
        static std::mutex mutex;
        return mutex;
    }

    // Component by component: "a/b/" and "a/b" are one folder.
    bool same_folder(const fs::path& a, const fs::path& b)
    {
        return a.lexically_normal().lexically_relative(b.lexically_normal()) == ".";
    }

}

std::vector<fs::path> read_pending_roots(const fs::path& file)
{
    auto text = base::read_text_file(file);
    if (!text)
        return {};
    auto value = nlohmann::json::parse(*text, nullptr, false);
    if (!value.is_array())
        return {};
    std::vector<fs::path> roots;
    for (const auto& entry : value)
        if (entry.is_string())
            roots.emplace_back(entry.get<std::string>());
    return roots;
}

std::expected<void, std::string> update_pending_roots(const fs::path& file, const fs::path& folder, bool add)
{
    std::lock_guard lock(pending_roots_mutex());
    auto roots = read_pending_roots(file);
    std::erase_if(roots, [&](const fs::path& root) { return same_folder(root, folder); });
    if (add)
        roots.push_back(folder);
    nlohmann::json out = nlohmann::json::array();
    for (const auto& root : roots) {
        // A name that is not UTF-8 cannot be written in the file's form.
        if (!json::is_well_formed_utf8(root.string()))
            return std::unexpected("pending roots: not a UTF-8 path: " + json::to_valid_utf8(root.string()));
        out.push_back(root.string());
    }
    std::error_code error;
    fs::create_directories(file.parent_path(), error);
    if (error)
        return std::unexpected("pending roots: " + error.message());
    if (auto written = base::write_file_replacing(file, out.dump()); !written)
        return std::unexpected("pending roots: " + written.error());
    return {};
}

bool root_waits_for_placement(const fs::path& root, const SaveJobs* jobs)
{
    std::error_code error;
    for (fs::directory_iterator it(root, error), end; !error && it != end; it.increment(error)) {
        const auto& marker = it->path();
        if (marker.extension() != ".json" || (jobs && jobs->busy(marker)))
            continue;
        if (pending_commit_marker(marker))
            return true;
    }
    return false;
}

}
