#pragma once

// Dragging a dock card out as an image file: the name its file gets (kept
// for the item for the whole run), and what kind of window a drop landed on.

#include "platform/window_stack.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvane::windowing {

// The names chosen so far, by item id. Any thread.
class DragFileNames {
public:
    // The item's name from an earlier call, else a new one: from the label
    // when it gives a usable name ("{label}.{ext}", then "{label}-2.{ext}", …
    // past the names taken, ASCII case ignored), else `unlabelled` (the name
    // the capture would be saved under), else "orvane_{id}.{ext}". A label is
    // made safe first: no separators, controls, "." or ".." survive.
    std::string name_for(std::uint64_t id, const std::optional<std::string>& label, std::string_view extension,
        const std::function<std::optional<std::string>(const std::vector<std::string>& taken)>& unlabelled);

private:
    std::mutex m_mutex;
    std::map<std::uint64_t, std::string> m_names;
};

// Whether `name` names one entry directly inside `folder` (no separator,
// not "." or "..", nothing that leads out). Pure.
bool is_single_entry_name(const std::filesystem::path& folder, std::string_view name);

// Where a drop landed: "tray" (the dock itself), "main", "own" (another of
// our windows), "outside", or "unknown" (no window there).
struct DropSpot {
    std::string spot;
    std::string detail;
};

// The window at (x, y): the topmost shown window of `windows` whose frame
// holds the point; `labels` maps our labelled windows' native ids to labels.
// Pure.
DropSpot drop_spot_at(std::int32_t x, std::int32_t y, const std::vector<platform::TopWindow>& windows,
    const std::map<std::uint64_t, std::string>& labels);

}
