#include "recorder/placement.h"

#include "base/logs.h"
#include "platform/file_holders.h"
#include "platform/video_encoder.h"
#include "recorder/part_files.h"
#include "recorder/save_progress.h"
#include "video/face.h"
#include "windowing/face.h"

#include <fmt/format.h>

#include <cstdio>
#include <cstring>
#include <thread>

#include <fcntl.h>

namespace orvane::recorder {

namespace {

    using Clock = std::chrono::steady_clock;

    constexpr std::uint32_t max_attempts = 3;
    constexpr int rename_tries = 4;
    constexpr auto rename_wait = std::chrono::seconds(3);
    const char* nothing_left = "残っている断片がありません";
    const char* nothing_readable = "読める断片がありません";

    std::optional<std::uint64_t> size_of(const fs::path& path)
    {
        std::error_code error;
        auto size = fs::file_size(path, error);
        return error ? std::nullopt : std::optional<std::uint64_t>(size);
    }

    bool plays(const fs::path& path) { return platform::playable_duration_ms(path).has_value(); }

    // A move the system refused because of who holds the file or its
    // permissions: worth waiting for.
    bool busy_error(const std::error_code& error)
    {
        return error == std::errc::permission_denied || error == std::errc::operation_not_permitted
            || error == std::errc::device_or_resource_busy || error == std::errc::text_file_busy;
    }

    std::string holders_text(const fs::path& file)
    {
        std::string text;
        for (const auto& holder : platform::file_holders(file))
            text += fmt::format("{}{} pid={}", text.empty() ? "" : ", ", holder.name, holder.pid);
        return text;
    }

    // One join's state: the record in memory, what it found and when it began.
    struct Join {
        const JoinRequest& request;
        Marker marker;
        fs::path joined;
        fs::path merged;
        bool has_mic = false;
        std::optional<fs::path> rebuild_destination;
        // Set when the single part was moved as it was recorded.
        AsRecorded as_recorded = AsRecorded::none;
        std::string copy_error;
        Clock::time_point started = Clock::now();

        std::int64_t elapsed_ms() const
        {
            return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - started).count();
        }

        const RecordingPaths& paths() const { return request.paths; }

        std::optional<fs::path> keep_mic()
        {
            if (!has_mic || !request.mic.keep)
                return request.sidecar && exists_here(*request.sidecar) ? request.sidecar : std::nullopt;
            return request.mic.keep(fs::path(marker.final_path), *request.sidecar);
        }

        // The recording is in place at `placed`: the sidecar is settled, then
        // the work folder and the record go.
        JoinResult done(const fs::path& placed, bool merged_mic)
        {
            std::optional<fs::path> kept;
            if (request.mic.finish)
                kept = request.mic.finish(placed, request.sidecar, merged_mic);
            remove_work_folder(paths().work_folder, paths().marker);
            // A microphone merged in made a new, plain file.
            if (merged_mic)
                return { placed, kept };
            return { placed, kept, as_recorded, copy_error };
        }

        void mark_unrecoverable()
        {
            marker.unrecoverable = true;
            marker.mic.clear();
            if (auto written = write_marker(paths().marker, marker); !written)
                base::geom_log(fmt::format("[video] unrecoverable mark failed: {}", written.error()));
        }
    };

    // A commit mark found in the record: finish that commit. The result
    // when the work ended here; nothing when the join is to be redone.
    std::optional<std::expected<JoinResult, JoinFailure>> resume_commit(Join& join)
    {
        Marker& marker = join.marker;
        const fs::path source = marker.mic_merged ? join.merged : join.joined;
        if (exists_here(source)) {
            marker.dst_size = size_of(source);
            auto placed = place_recording(source, join.paths().marker, marker, join.request.files);
            if (!placed)
                return std::unexpected(JoinFailure { "commit: " + placed.error(), std::nullopt });
            base::geom_log(fmt::format("[video] commit resumed -> {} (S-1)", placed->string()));
        }
        const fs::path destination = marker.dst;
        const bool complete = exists_here(destination) && marker.dst_size && size_of(destination) == marker.dst_size;
        if (complete && !plays(destination)) {
            base::geom_log(fmt::format("[video] committed file does not play -> rebuilding {}", destination.string()));
            join.rebuild_destination = destination;
        } else if (complete) {
            auto result = join.done(destination, marker.mic_merged);
            base::geom_log(fmt::format("[video] already committed -> {} (cleanup only)", destination.string()));
            return result;
        }
        if (!exists_here(destination) || exists_here(source) || join.rebuild_destination) {
            marker.dst.clear();
            marker.dst_size.reset();
            marker.mic_merged = false;
            return std::nullopt;
        }
        return std::unexpected(JoinFailure { "commit: destination ownership cannot be verified", std::nullopt });
    }

    // Whether the disk of `part` has room for a copy of it beside it; an
    // unknown size or space counts as room.
    bool room_for_copy(const fs::path& part)
    {
        std::error_code error;
        const auto space = fs::space(part.parent_path(), error);
        const auto size = size_of(part);
        return error || !size || space.available >= *size;
    }

    void report_join(std::uint64_t done, std::uint64_t total) { report_save_progress(SaveStage::join, done, total); }

    platform::PartSound part_sound(const AudioNote& note) { return { note.frames, note.skip, note.rate }; }

    // The notes of all parts, or none when one is missing or unreadable.
    std::optional<std::vector<AudioNote>> read_notes(const std::vector<fs::path>& parts)
    {
        std::vector<AudioNote> notes;
        for (const auto& part : parts) {
            auto note = read_audio_note(part);
            if (!note)
                return std::nullopt;
            notes.push_back(*note);
        }
        return notes;
    }

    // The parts into `output` through the video engine's join.
    std::expected<void, std::string> concat_parts(
        const std::vector<fs::path>& parts, std::optional<std::vector<AudioNote>> notes, const fs::path& output)
    {
        std::optional<std::vector<platform::PartSound>> sounds;
        if (notes) {
            sounds.emplace();
            for (const auto& note : *notes)
                sounds->push_back(part_sound(note));
        }
        auto joined = video::concat_parts(parts, std::move(sounds), output, report_join);
        if (!joined)
            return std::unexpected(joined.error());
        return {};
    }

    std::vector<fs::path> playable_parts(const fs::path& work_folder, bool leave_out_unplayable)
    {
        auto parts = list_parts(work_folder);
        if (leave_out_unplayable)
            std::erase_if(parts, [](const fs::path& part) {
                auto duration = platform::playable_duration_ms(part);
                return !duration || *duration <= 0;
            });
        return parts;
    }

    // No part to join: a joined file of an earlier run, else the folder is
    // gone through or kept for the user.
    std::expected<void, JoinFailure> without_parts(Join& join)
    {
        if (exists_here(join.joined) && plays(join.joined))
            return {};
        std::optional<fs::path> kept;
        if (join.request.sidecar) {
            if (!join.has_mic) {
                remove_quietly(*join.request.sidecar);
            } else {
                kept = join.keep_mic();
                if (kept)
                    base::geom_log(fmt::format("[video] no playable part: mic kept as {} (E-3)", kept->string()));
            }
        }
        bool anything = size_of(join.joined).value_or(0) > 0;
        for (const auto& part : list_parts(join.paths().work_folder))
            anything = anything || size_of(part).value_or(0) > 0;
        if (!anything) {
            remove_work_folder(join.paths().work_folder, join.paths().marker);
            return std::unexpected(JoinFailure { nothing_left, kept });
        }
        join.mark_unrecoverable();
        base::geom_log(
            fmt::format("[video] no playable part: kept {} as unrecoverable", join.paths().work_folder.string()));
        return std::unexpected(JoinFailure { nothing_readable, kept });
    }

    // The parts into the joined file. A single part is copied into a plain
    // MP4 too: a part is written in fragments (a crash keeps all but the
    // last), which carry no sample index, and a player reading such a file
    // over HTTP seeks into the fragment that holds the time and decodes from
    // a frame that is no keyframe (a grey picture); the plain file's index
    // leads it to the keyframe before. The copy also mends a cut-off fragment
    // and fits a sound that, as recorded, runs past the video's end.
    std::expected<void, std::string> join_parts(Join& join, const std::vector<fs::path>& parts)
    {
        remove_quietly(join.joined);
        if (parts.size() > 1)
            return concat_parts(parts, read_notes(parts), join.joined);
        auto note = read_audio_note(parts.front());
        bool short_sound = note && video::audio_stream_info(parts.front(), part_sound(*note));
        auto joined = concat_parts(parts, short_sound ? std::optional(std::vector { *note }) : std::nullopt, join.joined);
        if (joined)
            return joined;
        base::geom_log(fmt::format("[video] single part: rebuilding failed ({}) -> moving as is", joined.error()));
        remove_quietly(join.joined);
        join.as_recorded = room_for_copy(parts.front()) ? AsRecorded::copy_failed : AsRecorded::no_room;
        join.copy_error = joined.error();
        std::error_code error;
        fs::rename(parts.front(), join.joined, error);
        if (!error)
            return {};
        fs::copy_file(parts.front(), join.joined, error);
        if (error) {
            remove_quietly(join.joined);
            return std::unexpected("copy: " + error.message());
        }
        return {};
    }

    // The join failed: the microphone moves beside the destination (named
    // in the record first, so a later run finds it), the rest stays.
    JoinFailure join_failed(Join& join, const std::string& error)
    {
        remove_quietly(join.joined);
        std::optional<fs::path> kept;
        if (join.has_mic) {
            const fs::path& sidecar = *join.request.sidecar;
            kept = sidecar;
            const auto readable
                = join.request.mic.probe ? join.request.mic.probe(sidecar) : std::expected<void, std::string>();
            if (sidecar.extension() == ".m4a" || !join.request.mic.keep_name) {
            } else if (!readable) {
                base::geom_log(fmt::format("[video] join failed: mic unreadable -> kept hidden at {}", sidecar.string()));
            } else {
                const fs::path name = join.request.mic.keep_name(fs::path(join.marker.final_path));
                Marker moved = join.marker;
                moved.mic = name.string();
                std::error_code rename_error;
                if (auto written = write_marker(join.paths().marker, moved); !written) {
                    base::geom_log(fmt::format("[video] join failed: mic left in place (mark: {})", written.error()));
                } else if (fs::rename(sidecar, name, rename_error); rename_error) {
                    (void)write_marker(join.paths().marker, join.marker);
                    base::geom_log(fmt::format("[video] join failed: mic left in place ({})", rename_error.message()));
                } else {
                    join.marker = moved;
                    kept = name;
                    base::geom_log(fmt::format("[video] join failed: mic kept as {} (E2-4)", name.string()));
                }
            }
        }
        return { error, kept };
    }

    // The microphone into the joined file; the video to commit and whether
    // it carries the microphone.
    std::pair<fs::path, bool> lay_out_mic(Join& join)
    {
        if (!join.has_mic || !join.request.mic.mix)
            return { join.joined, false };
        remove_quietly(join.merged);
        const auto began = Clock::now();
        auto layout = join.request.mic.mix(join.joined, *join.request.sidecar, join.merged,
            [](std::int64_t done, std::int64_t total) {
                report_save_progress(SaveStage::microphone, std::uint64_t(done), std::uint64_t(total));
            });
        if (!layout) {
            remove_quietly(join.merged);
            base::geom_log(fmt::format("[video] mic merge FAILED: {} (video kept)", layout.error()));
            return { join.joined, false };
        }
        base::geom_log(fmt::format("[video] mic track merged in {}ms layout={}",
            std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - began).count(), *layout));
        if (!plays(join.merged)) {
            base::geom_log("[video] merged file unreadable -> video only");
            remove_quietly(join.merged);
            return { join.joined, false };
        }
        return { join.merged, true };
    }

}

bool exists_here(const fs::path& path)
{
    std::error_code error;
    return fs::exists(fs::symlink_status(path, error));
}

void remove_quietly(const fs::path& path)
{
    std::error_code ignored;
    fs::remove(path, ignored);
}

PlaceFiles system_place_files()
{
    return { .rename =
                 [](const fs::path& from, const fs::path& to) {
                     if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
                         return std::error_code();
                     return std::error_code(errno, std::generic_category());
                 },
        .sleep = [](std::chrono::milliseconds wait) { std::this_thread::sleep_for(wait); } };
}

std::expected<void, std::string> move_no_replace(const fs::path& from, const fs::path& to)
{
    if (auto error = system_place_files().rename(from, to); error)
        return std::unexpected(error.message());
    return {};
}

fs::path mic_sidecar_path(const RecordingPaths& paths)
{
    fs::path sidecar = paths.output;
    return sidecar.replace_extension(".micaudio");
}

std::optional<fs::path> recording_mic(const RecordingPaths& paths)
{
    auto marker = read_marker(paths.marker);
    if (fs::path named = marker ? fs::path(marker->mic) : fs::path();
        !named.empty() && named.parent_path() == paths.output.parent_path() && exists_here(named))
        return named;
    if (exists_here(mic_sidecar_path(paths)))
        return mic_sidecar_path(paths);
    return std::nullopt;
}

std::expected<fs::path, std::string> place_recording(
    const fs::path& source, const fs::path& marker_path, Marker& marker, const PlaceFiles& files)
{
    for (;;) {
        // A name taken meanwhile sends the move to the next free one, which
        // the record names before the move.
        while (exists_here(marker.dst)) {
            marker.dst = free_output_path(marker.dst).string();
            if (auto written = write_marker(marker_path, marker); !written)
                return std::unexpected(written.error());
        }
        const fs::path destination = marker.dst;
        // Readable by all whatever the umask, as the captures are; the work
        // folder's files follow the umask until then.
        std::error_code mode_error;
        fs::permissions(source, fs::perms(0644), mode_error);
        bool taken = false;
        for (int attempt = 1; attempt <= rename_tries && !taken; ++attempt) {
            if (exists_here(destination)) {
                taken = true;
                break;
            }
            std::error_code error = files.rename(source, destination);
            if (!error) {
                if (attempt >= 2)
                    base::geom_log(fmt::format("[video] place: placed on try {}", attempt));
                return destination;
            }
            if (error == std::errc::file_exists) {
                taken = true;
                break;
            }
            base::geom_log(
                fmt::format("[video] place: rename failed (try {}/{}): {}", attempt, rename_tries, error.message()));
            if (!busy_error(error) || attempt == rename_tries)
                return std::unexpected(error.message());
            if (attempt == 1)
                base::geom_log(fmt::format("[video] place: in use by {}", holders_text(source)));
            files.sleep(rename_wait);
        }
    }
}

std::expected<JoinResult, JoinFailure> join_recording_parts(const JoinRequest& request)
{
    const RecordingPaths& paths = request.paths;
    Join join { .request = request,
        .marker = read_marker(paths.marker).value_or(Marker {}),
        .joined = paths.work_folder / "joined.mp4",
        .merged = paths.work_folder / "joined-mic.mp4" };
    join.has_mic = request.sidecar && size_of(*request.sidecar).value_or(0) > 0;
    set_save_has_mic(join.has_mic);
    Marker& marker = join.marker;
    // The work folder and destination are the ones beside the record,
    // whatever its texts say: a record synced from elsewhere must not point
    // the moves and deletes at another folder.
    if (marker.dir.empty() || fs::path(marker.dir) != paths.work_folder)
        marker.dir = paths.work_folder.string();
    if (marker.final_path.empty() || fs::path(marker.final_path).parent_path() != paths.output.parent_path())
        marker.final_path = paths.output.string();
    if (marker.mic.empty() && request.sidecar)
        marker.mic = request.sidecar->string();
    if (!marker.dst.empty() && fs::path(marker.dst).parent_path() != paths.output.parent_path())
        marker.dst.clear();

    if (!marker.dst.empty())
        if (auto resumed = resume_commit(join))
            return std::move(*resumed);

    auto parts = playable_parts(paths.work_folder, request.leave_out_unplayable);
    if (parts.empty()) {
        if (auto usable = without_parts(join); !usable)
            return std::unexpected(usable.error());
    } else if (auto joined = join_parts(join, parts); !joined) {
        return std::unexpected(join_failed(join, joined.error()));
    }

    auto [video, merged_mic] = lay_out_mic(join);
    if (auto playable = platform::playable_duration_ms(video); !playable) {
        base::geom_log(fmt::format(
            "[video] joined file unreadable: {} -> kept {} as unrecoverable", playable.error(), paths.work_folder.string()));
        auto kept = join.keep_mic();
        join.mark_unrecoverable();
        return std::unexpected(JoinFailure { "joined file unreadable: " + playable.error(), kept });
    }

    marker.dst = join.rebuild_destination ? join.rebuild_destination->string()
                                          : free_output_path(fs::path(marker.final_path)).string();
    marker.dst_size = size_of(video);
    marker.mic_merged = merged_mic;
    // On a full disk the record cannot be rewritten; the move goes ahead,
    // since a crash right after it leaves the placed file and a folder with
    // nothing left to join, never a loss.
    if (auto written = write_marker(paths.marker, marker); !written)
        base::geom_log(fmt::format("[video] commit mark not written ({}) -> placing anyway", written.error()));
    auto placed = place_recording(video, paths.marker, marker, request.files);
    if (!placed)
        return std::unexpected(JoinFailure { "commit: " + placed.error(), std::nullopt });
    base::geom_log(fmt::format("[video] {} parts joined -> {} in {}ms", parts.size(), placed->string(), join.elapsed_ms()));
    return join.done(*placed, merged_mic);
}

std::vector<RecoveryNotice> recover_folder(
    const fs::path& save_folder, const std::optional<fs::path>& skip, const MicWork& mic)
{
    std::vector<RecoveryNotice> outcome;
    fs::path root = save_folder / parts_root_name;
    std::error_code error;
    std::vector<fs::path> markers;
    for (fs::directory_iterator it(root, error), end; !error && it != end; it.increment(error))
        if (it->path().extension() == ".json" && it->is_regular_file())
            markers.push_back(it->path());
    // The recovery's entry, when the caller began one on this thread.
    auto report = shell::taskbar_thread_state();
    std::uint64_t looked_at = 0;
    for (const auto& marker_path : markers) {
        if (report)
            (*report)(looked_at, markers.size());
        ++looked_at;
        if (skip && *skip == marker_path)
            continue;
        auto marker = read_marker(marker_path);
        if (!marker) {
            base::geom_log(fmt::format(
                "[video] recovery: unreadable marker {} -> left as it is (parts not deleted)", marker_path.string()));
            continue;
        }
        if (marker->replay || marker->unrecoverable || marker->gave_up || marker->attempts >= max_attempts)
            continue;
        RecordingPaths paths { save_folder / (marker_path.stem().string() + ".mp4"), root / marker_path.stem(), marker_path };
        if (fs::path final_path = marker->final_path; !final_path.empty() && final_path.parent_path() == save_folder
            && final_path.extension() == ".mp4")
            paths.output = final_path;
        std::optional<fs::path> sidecar = recording_mic(paths);
        marker->attempts += 1;
        (void)write_marker(marker_path, *marker);
        auto placed = join_recording_parts(
            { .paths = paths, .sidecar = sidecar, .leave_out_unplayable = true, .mic = mic });
        if (placed) {
            base::geom_log(fmt::format("[video] recovery: placed {}", placed->placed.string()));
            outcome.push_back({ "recovered", placed->placed });
            continue;
        }
        if (placed.error().error == nothing_left)
            continue;
        // The join may have changed the record: what it says now decides.
        // A recording that can never be joined is lost to the user (its
        // parts stay); one that failed for now is tried at the next starts,
        // and after the last attempt given up with its parts kept.
        auto now = read_marker(marker_path);
        RecoveryNotice notice { "retry", paths.output };
        if (!now || now->unrecoverable) {
            notice.kind = "lost";
        } else if (marker->attempts >= max_attempts) {
            now->gave_up = true;
            (void)write_marker(marker_path, *now);
            notice = { "kept", paths.work_folder };
        }
        base::geom_log(fmt::format(
            "[video] recovery {} (attempt {}): {}", notice.kind, marker->attempts, placed.error().error));
        outcome.push_back(std::move(notice));
    }
    if (report)
        (*report)(markers.size(), markers.size());
    return outcome;
}

}
