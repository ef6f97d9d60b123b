#include "windowing/dock_items.h"

#include "base/atomic_file.h"
#include "base/logs.h"
#include "decode/face.h"
#include "pixels/base64.h"
#include "pixels/still_encoders.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <set>


namespace orvane::windowing {

namespace fs = std::filesystem;

pixels::RgbaImage fit_in_square(const platform::ImageCodec& codec, const pixels::RgbaImage& image, std::uint32_t bound)
{
    if (image.width == bound && image.height == bound)
        return image;
    double ratio = std::min(double(bound) / std::max(image.width, 1u), double(bound) / std::max(image.height, 1u));
    auto width = std::max<std::uint32_t>(1, std::uint32_t(std::lround(image.width * ratio)));
    auto height = std::max<std::uint32_t>(1, std::uint32_t(std::lround(image.height * ratio)));
    return codec.scale_bilinear(image, width, height);
}

std::expected<std::string, std::string> thumbnail_data_url(
    const platform::ImageCodec& codec, const pixels::RgbaImage& image, std::uint32_t bound)
{
    auto png = pixels::encode_png(fit_in_square(codec, image, bound));
    if (!png)
        return std::unexpected(png.error());
    return pixels::data_url("image/png", std::span<const std::uint8_t>(*png));
}

namespace {

    // The process a pending file was written by: "<pid>-<id>.png", its
    // unfinished write "<pid>-<id>.png.tmp", or a copy being taken back
    // ".recover-<pid>-<k>.png"; none for a name of an id alone.
    std::optional<std::uint32_t> owner_of(std::string_view name)
    {
        if (name.starts_with(".recover-"))
            name.remove_prefix(std::string_view(".recover-").size());
        auto dash = name.find('-');
        if (dash == std::string_view::npos || dash == 0)
            return std::nullopt;
        std::uint32_t pid = 0;
        auto [end, error] = std::from_chars(name.data(), name.data() + dash, pid);
        if (error != std::errc() || end != name.data() + dash)
            return std::nullopt;
        return pid;
    }

    // The record beside a pending copy: the same name with ".json".
    fs::path record_of(const fs::path& copy) { return fs::path(copy).replace_extension(".json"); }

    struct CardRecord {
        bool kept = false;
        std::optional<std::string> label;
    };

    // A record read back; anything unreadable in it counts as not set.
    CardRecord read_record(const fs::path& path)
    {
        CardRecord record;
        auto text = base::read_text_file(path);
        if (!text)
            return record;
        auto json = nlohmann::json::parse(*text, nullptr, false);
        if (!json.is_object())
            return record;
        if (auto kept = json.find("kept"); kept != json.end() && kept->is_boolean())
            record.kept = kept->get<bool>();
        if (auto label = json.find("label"); label != json.end() && label->is_string())
            record.label = label->get<std::string>();
        return record;
    }

}

DockItems::DockItems(fs::path pending, const platform::ImageCodec& codec, base::TaskGroup* jobs, std::uint32_t owner,
    std::function<bool(std::uint32_t pid)> alive)
    : m_pending(std::move(pending))
    , m_codec(codec)
    , m_jobs(jobs)
    , m_owner(owner)
    , m_alive(std::move(alive))
{
}

fs::path DockItems::pending_path(std::uint64_t id) const
{
    return m_pending / fmt::format("{}-{}.png", m_owner, id);
}

fs::path DockItems::record_path(std::uint64_t id) const { return record_of(pending_path(id)); }

std::expected<void, std::string> DockItems::write_record(std::uint64_t id)
{
    if (m_pending.empty())
        return {};
    std::lock_guard writing(m_record_mutex);
    CardRecord record;
    bool present = false;
    {
        std::lock_guard lock(m_mutex);
        for (const auto* map : { &m_items, &m_aside })
            if (auto found = map->find(id); found != map->end()) {
                present = true;
                record = { found->second.kept, found->second.label };
            }
    }
    auto path = record_path(id);
    std::error_code ignored;
    if (!present || (!record.kept && !record.label)) {
        fs::remove(path, ignored);
        return {};
    }
    nlohmann::json json { { "kept", record.kept } };
    if (record.label)
        json["label"] = *record.label;
    fs::create_directories(m_pending, ignored);
    return base::write_file_replacing(path, json.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
}

std::uint64_t DockItems::add(pixels::RgbaImage image, std::optional<std::string> label)
{
    auto id = m_next_id.fetch_add(1);
    auto shared = std::make_shared<const pixels::RgbaImage>(std::move(image));
    {
        std::lock_guard lock(m_mutex);
        m_items[id] = Item { shared, std::move(label) };
    }
    if (m_pending.empty())
        return id;
    if (m_jobs)
        m_jobs->start_unnamed([this, id, shared] { spill(id, shared); });
    else
        spill(id, shared);
    return id;
}

void DockItems::spill(std::uint64_t id, std::shared_ptr<const pixels::RgbaImage> image)
{
    std::error_code ignored;
    fs::create_directories(m_pending, ignored);
    auto png = pixels::encode_png(*image);
    if (!png) {
        base::stderr_line(fmt::format("[dock] spill of item {} failed: {}", id, png.error()));
        return;
    }
    auto path = pending_path(id);
    auto written = base::write_file_replacing(path, std::string_view(reinterpret_cast<const char*>(png->data()), png->size()));
    if (!written) {
        // The item stays in memory for its whole life.
        base::stderr_line(fmt::format("[dock] spill of item {} failed: {}", id, written.error()));
        return;
    }
    bool kept = false, labelled = false;
    {
        std::lock_guard lock(m_mutex);
        for (auto* map : { &m_items, &m_aside }) {
            auto found = map->find(id);
            if (found != map->end()
                && std::holds_alternative<std::shared_ptr<const pixels::RgbaImage>>(found->second.image)) {
                found->second.image = path;
                kept = true;
                labelled = found->second.label.has_value();
            }
        }
    }
    if (!kept) {
        fs::remove(path, ignored);
        return;
    }
    if (labelled)
        if (auto recorded = write_record(id); !recorded)
            base::stderr_line(fmt::format("[dock] the label of item {} is not kept: {}", id, recorded.error()));
}

std::optional<DockCapture> DockItems::load(const Item& item) const
{
    if (auto* memory = std::get_if<std::shared_ptr<const pixels::RgbaImage>>(&item.image))
        return DockCapture { **memory, item.label, item.kept };
    auto decoded = decode::as_rgba8(decode::decode_image_any(std::get<fs::path>(item.image)));
    if (!decoded)
        return std::nullopt;
    return DockCapture { std::move(*decoded), item.label, item.kept };
}

void DockItems::remove_file(std::uint64_t id, const Item& item) const
{
    std::error_code ignored;
    if (auto* path = std::get_if<fs::path>(&item.image))
        fs::remove(*path, ignored);
    if (m_pending.empty())
        return;
    // After a record write under way, which found the item still there.
    std::lock_guard writing(m_record_mutex);
    fs::remove(record_path(id), ignored);
}

std::optional<DockCapture> DockItems::copy(std::uint64_t id) const
{
    Item item;
    {
        std::lock_guard lock(m_mutex);
        auto found = m_items.find(id);
        if (found == m_items.end())
            return std::nullopt;
        item = found->second;
    }
    return load(item);
}

std::optional<DockCapture> DockItems::take(std::uint64_t id)
{
    Item item;
    {
        std::lock_guard lock(m_mutex);
        auto found = m_items.find(id);
        if (found == m_items.end())
            return std::nullopt;
        item = std::move(found->second);
        m_items.erase(found);
    }
    auto loaded = load(item);
    remove_file(id, item);
    return loaded;
}

std::expected<std::string, std::string> DockItems::use_then_remove(std::uint64_t id,
    const std::function<std::expected<std::string, std::string>(const DockCapture&)>& use, std::string_view not_found)
{
    auto capture = copy(id);
    if (!capture)
        return std::unexpected(std::string(not_found));
    auto used = use(*capture);
    if (!used)
        return used;
    Item item;
    {
        std::lock_guard lock(m_mutex);
        auto found = m_items.find(id);
        if (found == m_items.end())
            return used;
        item = std::move(found->second);
        m_items.erase(found);
    }
    remove_file(id, item);
    return used;
}

bool DockItems::set_aside(std::uint64_t id)
{
    std::lock_guard lock(m_mutex);
    auto found = m_items.find(id);
    if (found == m_items.end())
        return false;
    m_aside.insert(m_items.extract(found));
    return true;
}

void DockItems::let_go(std::uint64_t id)
{
    Item item;
    {
        std::lock_guard lock(m_mutex);
        auto found = m_aside.find(id);
        if (found == m_aside.end())
            return;
        item = std::move(found->second);
        m_aside.erase(found);
    }
    remove_file(id, item);
}

std::size_t DockItems::clear()
{
    std::map<std::uint64_t, Item> taken;
    {
        std::lock_guard lock(m_mutex);
        taken.swap(m_items);
    }
    for (const auto& [id, item] : taken)
        remove_file(id, item);
    return taken.size();
}

bool DockItems::has_items() const
{
    std::lock_guard lock(m_mutex);
    return !m_items.empty();
}

std::vector<std::uint64_t> DockItems::ids() const
{
    std::lock_guard lock(m_mutex);
    std::vector<std::uint64_t> ids;
    for (const auto& [id, item] : m_items)
        ids.push_back(id);
    return ids;
}

std::optional<std::string> DockItems::label(std::uint64_t id) const
{
    std::lock_guard lock(m_mutex);
    auto found = m_items.find(id);
    return found == m_items.end() ? std::nullopt : found->second.label;
}

bool DockItems::kept(std::uint64_t id) const
{
    std::lock_guard lock(m_mutex);
    auto found = m_items.find(id);
    return found != m_items.end() && found->second.kept;
}

std::expected<bool, std::string> DockItems::set_kept(std::uint64_t id, bool kept)
{
    {
        std::lock_guard lock(m_mutex);
        auto found = m_items.find(id);
        if (found == m_items.end())
            return false;
        found->second.kept = kept;
    }
    if (auto written = write_record(id); !written)
        return std::unexpected(written.error());
    return true;
}

std::vector<std::uint64_t> DockItems::recover()
{
    std::vector<std::uint64_t> ids;
    if (m_pending.empty())
        return ids;
    std::error_code error;
    std::vector<fs::path> found;
    std::set<fs::path> records;
    for (const auto& entry : fs::directory_iterator(m_pending, error)) {
        if (!entry.is_regular_file(error) || entry.is_symlink(error))
            continue;
        auto name = entry.path().filename().string();
        // Another instance that runs keeps its own.
        if (auto owner = owner_of(name); owner && *owner != m_owner && m_alive && m_alive(*owner))
            continue;
        if (name.ends_with(".png"))
            found.push_back(entry.path());
        else if (name.ends_with(".json"))
            records.insert(entry.path());
        else if (name.ends_with(".tmp"))
            // A spill the earlier run did not finish; its item was still in
            // memory and is gone with that run.
            fs::remove(entry.path(), error);
    }
    std::sort(found.begin(), found.end());
    // Out of the way of the names this run's ids give first, then one by one
    // under a new id, each record following its copy. A stop between the
    // steps leaves names the next start takes in just the same.
    auto move_record = [&](const fs::path& from, const fs::path& to) {
        if (records.erase(from) == 0)
            return;
        std::error_code ignored;
        fs::rename(from, record_of(to), ignored);
    };
    std::vector<fs::path> staged;
    for (std::size_t k = 0; k < found.size(); ++k) {
        auto to = m_pending / fmt::format(".recover-{}-{}.png", m_owner, k);
        fs::rename(found[k], to, error);
        if (error) {
            records.erase(record_of(found[k])); // stays with its copy
            continue;
        }
        move_record(record_of(found[k]), to);
        staged.push_back(to);
    }
    for (const auto& path : staged) {
        auto id = m_next_id.fetch_add(1);
        auto target = pending_path(id);
        fs::rename(path, target, error);
        if (error) {
            base::stderr_line(fmt::format("[dock] cannot take back {}: {}", path.string(), error.message()));
            continue;
        }
        std::error_code ignored;
        if (fs::exists(record_of(path), ignored))
            fs::rename(record_of(path), record_path(id), ignored);
        auto record = read_record(record_path(id));
        std::lock_guard lock(m_mutex);
        m_items[id] = Item { target, std::move(record.label), record.kept };
        ids.push_back(id);
    }
    // Records whose copy is gone: the card went, or never reached the disk.
    for (const auto& orphan : records)
        fs::remove(orphan, error);
    return ids;
}

}
