#pragma once

// The captures the dock holds: each item has an id, an optional label (the
// name of the media that was playing) and its image, first in memory and,
// as soon as its PNG copy is written into the pending folder, only on disk.
// The pending folder outlives the process on purpose: what a crash or a kill
// leaves there is taken back in at the next start, so no dock capture is
// lost. Every instance of a user shares the folder and numbers its items
// from 1, so a copy is named after its process as well, "<pid>-<id>.png",
// and a start takes back only what no running instance owns. What the user
// set on a card (kept on saving or dragging out) and its label live beside
// its copy in "<pid>-<id>.json", written through a temporary sibling the
// moment they change, and come back with it. A capture set aside out of the
// dock (pinned on the screen) keeps its copy and record there until it is let
// go, so a kill while it is out puts it back in the dock at the next start.

#include "base/threads.h"
#include "pixels/rgba_image.h"
#include "platform/image_codec.h"
#include "platform/process.h"

#include <atomic>
#include <cstdint>
#include <expected>
#include <functional>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace orvane::windowing {

struct DockCapture {
    pixels::RgbaImage image;
    std::optional<std::string> label;
    bool kept = false;
};

inline constexpr std::string_view dock_pending_folder_name = "dock_pending";

// Scales `image` to fit a `bound` × `bound` square (enlarging small ones),
// each side at least 1, with the triangle filter; an image of exactly that
// size is kept as it is. Pure.
pixels::RgbaImage fit_in_square(const platform::ImageCodec& codec, const pixels::RgbaImage& image, std::uint32_t bound);
// "data:image/png;base64,…" of the fitted image; an encoding failure gives an
// error.
std::expected<std::string, std::string> thumbnail_data_url(
    const platform::ImageCodec& codec, const pixels::RgbaImage& image, std::uint32_t bound);

// The item map behind one lock, held only for the map operation; files are
// written, read and removed outside it. Any thread.
class DockItems {
public:
    // `pending` empty: items stay in memory. `jobs` runs the spill writers
    // (null: they run on the caller's thread). `owner`: the process the
    // copies are named after; `alive`: whether another instance's process
    // still runs (its copies are then left to it).
    DockItems(std::filesystem::path pending, const platform::ImageCodec& codec, base::TaskGroup* jobs,
        std::uint32_t owner = platform::current_process_id(),
        std::function<bool(std::uint32_t pid)> alive = platform::process_alive);

    // Stores the image and starts writing its PNG copy; returns the new id
    // (1, 2, … and never reused in a run).
    std::uint64_t add(pixels::RgbaImage image, std::optional<std::string> label);
    // A copy; the item stays. None for an unknown id or an unreadable copy.
    std::optional<DockCapture> copy(std::uint64_t id) const;
    // Takes the item out and removes its file. None for an unknown id; an
    // item whose file cannot be read is taken all the same (it is gone).
    std::optional<DockCapture> take(std::uint64_t id);
    // Runs `use` with the item's image and removes the item only when `use`
    // succeeded, so a failed save or write loses nothing. The error of `use`,
    // or none for an unknown id.
    std::expected<std::string, std::string> use_then_remove(std::uint64_t id,
        const std::function<std::expected<std::string, std::string>(const DockCapture&)>& use,
        std::string_view not_found);
    // Takes the item out of the dock but keeps its copy (written when it is
    // not yet) and its record until `let_go`. False for an unknown id.
    bool set_aside(std::uint64_t id);
    // Removes the copy and record of an item set aside; nothing for another id.
    void let_go(std::uint64_t id);
    // Every item out at once, their files removed (the dock switched off);
    // those set aside stay. Returns how many there were.
    std::size_t clear();
    bool has_items() const;
    std::vector<std::uint64_t> ids() const;
    std::optional<std::string> label(std::uint64_t id) const;
    bool kept(std::uint64_t id) const;
    // Marks the item kept (or no longer) and writes its record before it
    // answers, so a kill right after it keeps the mark. False for an
    // unknown id; a failed write is the error (the mark holds for this run).
    std::expected<bool, std::string> set_kept(std::uint64_t id, bool kept);

    // Takes in the copies an earlier run left in the pending folder, each
    // under a new id with its record (kept mark and label); returns their
    // ids: the copies of processes that no longer run, of an earlier image of
    // this one (a restart keeps its id) and those named by id alone (older
    // runs). A running instance's copies and its unfinished writes stay; a
    // record whose copy is gone is removed. Call once, before the first `add`.
    std::vector<std::uint64_t> recover();

    std::filesystem::path pending_path(std::uint64_t id) const;
    std::filesystem::path record_path(std::uint64_t id) const;

private:
    struct Item {
        std::variant<std::shared_ptr<const pixels::RgbaImage>, std::filesystem::path> image;
        std::optional<std::string> label;
        bool kept = false;
    };
    std::optional<DockCapture> load(const Item& item) const;
    void spill(std::uint64_t id, std::shared_ptr<const pixels::RgbaImage> image);
    void remove_file(std::uint64_t id, const Item& item) const;
    // The item's record as it is now: written when it holds anything,
    // removed when not. Writes of one item's record are serialised.
    std::expected<void, std::string> write_record(std::uint64_t id);

    std::filesystem::path m_pending;
    const platform::ImageCodec& m_codec;
    base::TaskGroup* m_jobs;
    std::uint32_t m_owner;
    std::function<bool(std::uint32_t pid)> m_alive;
    std::atomic<std::uint64_t> m_next_id { 1 };
    mutable std::mutex m_mutex;
    std::map<std::uint64_t, Item> m_items;
    // Out of the dock, their copies kept on disk: under the same lock.
    std::map<std::uint64_t, Item> m_aside;
    mutable std::mutex m_record_mutex;
};

}
