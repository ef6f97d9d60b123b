#include "video/concat.h"

#include "base/logs.h"
#include "platform/media_files.h"
#include "video/media_time.h"
#include "video/media_worker.h"
#include "video/probes.h"

#include <fmt/format.h>

#include <algorithm>
#include <cerrno>
#include <fstream>

namespace orvane::video {

namespace {

    void remove_joined(const fs::path& output)
    {
        std::error_code ignored;
        fs::remove(output, ignored);
    }

    // The first audio stream's rate and channels of each part (0, 0 for a
    // part without sound or one that cannot be read).
    std::vector<std::pair<std::uint32_t, std::uint32_t>> sound_layouts(const std::vector<fs::path>& parts)
    {
        std::vector<std::pair<std::uint32_t, std::uint32_t>> layouts;
        for (const auto& part : parts) {
            std::pair<std::uint32_t, std::uint32_t> layout {};
            if (auto input = platform::open_media_input(part))
                for (const auto& stream : (*input)->streams())
                    if (stream.kind == platform::MediaKind::audio) {
                        layout = { stream.sample_rate, stream.channels };
                        break;
                    }
            layouts.push_back(layout);
        }
        return layouts;
    }

    // A note counted in its part's own rate, counted again at `rate`.
    platform::PartSound at_rate(const platform::PartSound& note, std::uint32_t rate)
    {
        auto scale = [&](std::uint64_t frames) { return std::uint64_t((unsigned __int128)frames * rate / std::max<std::uint32_t>(note.rate, 1)); };
        return { note.frames ? std::optional(scale(*note.frames)) : std::nullopt, scale(note.skip), rate };
    }

}

std::expected<std::uint64_t, std::string> concat_parts(const std::vector<fs::path>& parts,
    std::optional<std::vector<platform::PartSound>> notes, const fs::path& output, const platform::ConcatProgress& progress)
{
    if (notes && notes->size() != parts.size())
        notes.reset();
    for (std::size_t k = 0; notes && k < parts.size(); ++k) {
        const auto& note = (*notes)[k];
        auto coded = coded_frames_from_file(parts[k], note.rate);
        std::optional<std::string> reason;
        if (!coded) {
            auto counted = run_media_worker<std::uint64_t>([part = parts[k], rate = note.rate]() -> std::expected<std::uint64_t, std::string> {
                auto frames = platform::coded_audio_frames(part, rate);
                if (!frames)
                    return std::unexpected(std::string("MFCreateSourceReaderFromURL(coded): no audio stream"));
                return *frames;
            });
            if (counted)
                coded = *counted;
            else
                reason = counted.error();
        }
        if (!reason)
            reason = note_misfit(note, *coded);
        if (reason) {
            base::geom_log(fmt::format("[video] concat: audio notes not used ({}: {}) -> joining as is", parts[k].string(), *reason));
            notes.reset();
        }
    }
    // Parts whose sound differs (a default output with another rate chose
    // mid-recording) cannot share one copied track: their sound is decoded
    // and encoded again at the first part's rate and channels.
    auto layouts = run_media_worker<std::vector<std::pair<std::uint32_t, std::uint32_t>>>(
        [&] { return std::expected<std::vector<std::pair<std::uint32_t, std::uint32_t>>, std::string>(sound_layouts(parts)); });
    if (layouts && !layouts->empty() && layouts->front().first != 0) {
        const auto first = layouts->front();
        bool differ = std::any_of(layouts->begin(), layouts->end(), [&](const auto& l) { return l.first != 0 && l != first; });
        if (differ) {
            base::geom_log(fmt::format("[video] concat: the parts' sound differs -> rebuilding it at {} Hz / {} ch", first.first, first.second));
            std::vector<platform::PartSound> fitted;
            for (std::size_t k = 0; k < parts.size(); ++k)
                fitted.push_back(notes ? at_rate((*notes)[k], first.first) : platform::PartSound { std::nullopt, 0, first.first });
            notes = std::move(fitted);
        }
    }
    auto log = [](std::string line) { base::geom_log(line); };
    if (notes) {
        auto rebuilt = run_media_worker<std::uint64_t>([&] { return platform::concat_parts_rebuilt(parts, *notes, output, progress, log); });
        if (rebuilt)
            return rebuilt;
        base::geom_log(fmt::format("[video] concat: rebuilding the audio failed ({}) -> joining as is", rebuilt.error()));
        remove_joined(output);
    }
    return run_media_worker<std::uint64_t>([&] { return platform::concat_parts_copied(parts, output, progress); });
}

bool audio_stream_info(const fs::path& part, const platform::PartSound& note)
{
    if (!note.frames)
        return false;
    const std::uint32_t rate = std::max<std::uint32_t>(note.rate, 1);
    auto end = video_end_time(part);
    if (!end)
        return false;
    const std::int64_t coded = ticks_to_frames(std::max<std::int64_t>(*end, 0), rate);
    return std::int64_t(*note.frames) - coded > std::int64_t(rate / 20);
}

}
