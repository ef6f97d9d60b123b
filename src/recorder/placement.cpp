#include "recorder/placement.h"

#include "base/logs.h"
#include "platform/os_error.h"
#include "platform/video_encoder.h"
#include "recorder/part_files.h"
#include "windowing/face.h"

#include <fmt/format.h>

#include <cstdio>
#include <cstring>

#include <fcntl.h>

namespace orvane::recorder {

namespace {

    constexpr std::uint32_t max_attempts = 3;

    // The joined file of the parts, or the single part itself when it may
    // move as it is.
    std::expected<fs::path, std::string> joined_parts(const RecordingPaths& paths, PlaceMode mode)
    {
        auto parts = list_parts(paths.work_folder);
        if (parts.empty())
            return std::unexpected(std::string("no parts are left"));
        if (parts.size() == 1 && mode == PlaceMode::after_stop)
            return parts.front();
        fs::path joined = paths.work_folder / "joined.mp4";
        auto result = platform::join_mp4_files(parts, joined);
        if (!result) {
            // A damaged part is left out rather than losing the others.
            std::vector<fs::path> playable;
            for (const auto& part : parts)
                if (platform::playable_duration_ms(part))
                    playable.push_back(part);
            if (playable.empty() || playable.size() == parts.size())
                return std::unexpected(result.error());
            base::geom_log(fmt::format("[video] join: {} of {} parts left out: {}", parts.size() - playable.size(),
                parts.size(), result.error()));
            result = platform::join_mp4_files(playable, joined);
            if (!result)
                return std::unexpected(result.error());
        }
        return joined;
    }

}

std::expected<void, std::string> move_no_replace(const fs::path& from, const fs::path& to)
{
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
        return {};
    return std::unexpected(platform::os_message(errno));
}

std::expected<fs::path, std::string> place_recording(const RecordingPaths& paths, PlaceMode mode)
{
    auto source = joined_parts(paths, mode);
    if (!source)
        return std::unexpected(source.error());
    auto marker = read_marker(paths.marker).value_or(Marker { .final_path = paths.output.string(), .dir = paths.work_folder.string() });
    std::error_code error;
    auto size = fs::file_size(*source, error);
    std::optional<std::uint64_t> known_size = error ? std::nullopt : std::optional<std::uint64_t>(size);
    // A name taken between the choice and the move sends the loop to the
    // next free one.
    for (int tries = 0; tries <= 9999; ++tries) {
        fs::path destination = free_output_path(paths.output);
        // The record names the destination before the move, so a crash in
        // between is finished by the next start instead of joining again.
        marker.dst = destination.string();
        marker.dst_size = known_size;
        // On a full disk the record cannot grow; the move goes ahead, since
        // a crash right after it leaves at worst a second copy, never a loss.
        if (auto written = write_marker(paths.marker, marker); !written)
            base::geom_log(fmt::format("[video] commit mark not written ({}) -> placing anyway", written.error()));
        if (auto moved = move_no_replace(*source, destination); !moved) {
            if (errno == EEXIST)
                continue;
            return std::unexpected("commit: " + moved.error());
        }
        remove_work_folder(paths.work_folder, paths.marker);
        return destination;
    }
    return std::unexpected(std::string("commit: every name is taken"));
}

std::vector<RecoveryNotice> recover_folder(const fs::path& save_folder, const std::optional<fs::path>& skip)
{
    std::vector<RecoveryNotice> outcome;
    fs::path root = save_folder / parts_root_name;
    std::error_code error;
    std::vector<fs::path> markers;
    for (fs::directory_iterator it(root, error), end; !error && it != end; it.increment(error))
        if (it->path().extension() == ".json" && it->is_regular_file())
            markers.push_back(it->path());
    // The recovery's entry, when the caller began one on this thread.
    auto report = windowing::taskbar_thread_state();
    std::uint64_t looked_at = 0;
    for (const auto& marker_path : markers) {
        if (report)
            (*report)(looked_at, markers.size());
        ++looked_at;
        if (skip && *skip == marker_path)
            continue;
        auto marker = read_marker(marker_path);
        if (!marker)
            continue;
        if (marker->replay || marker->unrecoverable || marker->gave_up || marker->attempts >= max_attempts)
            continue;
        // The work folder and the destination come from where the record
        // lies, never from its texts: a record synced from elsewhere must not
        // point the deletes and moves at another folder.
        RecordingPaths paths { save_folder / (marker_path.stem().string() + ".mp4"), root / marker_path.stem(), marker_path };
        if (fs::path final_path = marker->final_path; !final_path.empty() && final_path.parent_path() == save_folder
            && final_path.extension() == ".mp4")
            paths.output = final_path;
        if (!marker->dst.empty()) {
            fs::path dst = marker->dst;
            auto size = fs::file_size(dst, error);
            if (dst.parent_path() == save_folder && !error && marker->dst_size == size && platform::playable_duration_ms(dst)) {
                remove_work_folder(paths.work_folder, paths.marker);
                outcome.push_back({ "recovered", dst });
                continue;
            }
        }
        marker->attempts += 1;
        (void)write_marker(marker_path, *marker);
        auto placed = place_recording(paths, PlaceMode::recovery);
        if (placed) {
            base::geom_log(fmt::format("[video] recovery: placed {}", placed->string()));
            outcome.push_back({ "recovered", *placed });
            continue;
        }
        if (placed.error() == "no parts are left") {
            remove_work_folder(paths.work_folder, paths.marker);
            continue;
        }
        base::geom_log(fmt::format("[video] recovery: {} failed: {}", marker_path.filename().string(), placed.error()));
        if (marker->attempts >= max_attempts) {
            marker->gave_up = true;
            (void)write_marker(marker_path, *marker);
            outcome.push_back({ "kept", paths.work_folder });
        } else {
            outcome.push_back({ "retry", paths.output });
        }
    }
    if (report)
        (*report)(markers.size(), markers.size());
    return outcome;
}

}
