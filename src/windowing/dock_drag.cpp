#include "windowing/dock_drag.h"

#include "base/text_helpers.h"
#include "library/face.h"
#include "shell/window_labels.h"

#include <fmt/format.h>

#include <algorithm>

namespace orvane::windowing {

namespace {

    bool taken_ignoring_case(const std::vector<std::string>& taken, const std::string& name)
    {
        auto lower = base::ascii_lower(name);
        return std::any_of(taken.begin(), taken.end(), [&](const auto& t) { return base::ascii_lower(t) == lower; });
    }

}

bool is_single_entry_name(const std::filesystem::path& folder, std::string_view name)
{
    if (name.empty() || name == "." || name == ".." || name.find('/') != std::string_view::npos
        || name.find('\0') != std::string_view::npos)
        return false;
    auto joined = (folder / std::string(name)).lexically_normal();
    return joined.parent_path() == folder.lexically_normal() && joined.filename() == std::string(name);
}

std::string DragFileNames::name_for(std::uint64_t id, const std::optional<std::string>& label,
    std::string_view extension,
    const std::function<std::optional<std::string>(const std::vector<std::string>& taken)>& unlabelled)
{
    std::lock_guard lock(m_mutex);
    if (auto found = m_names.find(id); found != m_names.end())
        return found->second;
    std::vector<std::string> taken;
    for (const auto& [other, name] : m_names)
        taken.push_back(name);
    std::optional<std::string> name;
    // A label comes from a media player: it is made one plain name part
    // before it names a file, so "../x" or "a/b" cannot lead out of the folder.
    auto stem = label ? library::sanitize_name_part(*label) : std::nullopt;
    if (stem && (*stem == "." || *stem == ".."))
        stem.reset();
    if (stem) {
        auto candidate = fmt::format("{}.{}", *stem, extension);
        for (int n = 2; taken_ignoring_case(taken, candidate); ++n)
            candidate = fmt::format("{}-{}.{}", *stem, n, extension);
        name = candidate;
    } else if (unlabelled) {
        name = unlabelled(taken);
    }
    if (!name || !is_single_entry_name("/drag", *name))
        name = fmt::format("orvane_{}.{}", id, extension);
    m_names[id] = *name;
    return *name;
}

DropSpot drop_spot_at(std::int32_t x, std::int32_t y, const std::vector<platform::TopWindow>& windows,
    const std::map<std::uint64_t, std::string>& labels)
{
    auto holds = [x, y](const platform::ScreenEdges& e) { return x >= e.left && x < e.right && y >= e.top && y < e.bottom; };
    auto hit = std::find_if(windows.begin(), windows.end(), [&](const auto& w) { return w.shown && holds(w.frame); });
    if (hit == windows.end())
        return { "unknown", "no window at the point" };
    std::string label = "-";
    std::string spot;
    if (auto found = labels.find(hit->id); found != labels.end()) {
        label = found->second;
        spot = label == shell::dock_label ? "tray" : label == shell::main_window_label ? "main" : "own";
    } else {
        spot = hit->own ? "own" : "outside";
    }
    return { spot, fmt::format("hit=0x{:x} label={} ours={}", hit->id, label, hit->own) };
}

}
