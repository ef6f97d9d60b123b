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

    constexpr std::uint64_t moov_limit_bytes = 256ull * 1024 * 1024;

    std::uint32_t be32(const std::uint8_t* p) { return std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 | p[3]; }
    std::uint64_t be64(const std::uint8_t* p) { return std::uint64_t(be32(p)) << 32 | be32(p + 4); }

    std::optional<Mp4Box> child(std::span<const std::uint8_t> bytes, std::string_view type)
    {
        for (const auto& box : list_child_boxes(bytes))
            if (box.type == type)
                return box;
        return std::nullopt;
    }

    // The `moov` box of the file read whole, when there is one and it is
    // not too large.
    std::optional<std::vector<std::uint8_t>> read_moov(const fs::path& part)
    {
        std::ifstream file(part, std::ios::binary);
        if (!file)
            return std::nullopt;
        std::error_code error;
        const std::uint64_t size = fs::file_size(part, error);
        if (error)
            return std::nullopt;
        std::uint64_t at = 0;
        while (size - at >= 8) {
            std::uint8_t head[16];
            file.seekg(std::streamoff(at));
            if (!file.read(reinterpret_cast<char*>(head), 8))
                return std::nullopt;
            std::uint64_t length = be32(head), header = 8;
            if (length == 1) {
                if (!file.read(reinterpret_cast<char*>(head + 8), 8))
                    return std::nullopt;
                length = be64(head + 8);
                header = 16;
            } else if (length == 0) {
                length = size - at;
            }
            if (length < header || length > size - at)
                return std::nullopt;
            if (std::string_view(reinterpret_cast<const char*>(head + 4), 4) == "moov") {
                if (length - header > moov_limit_bytes)
                    return std::nullopt;
                std::vector<std::uint8_t> moov(std::size_t(length - header));
                file.seekg(std::streamoff(at + header));
                if (!file.read(reinterpret_cast<char*>(moov.data()), std::streamsize(moov.size())))
                    return std::nullopt;
                return moov;
            }
            at += length;
        }
        return std::nullopt;
    }

    // The sound track's length in ticks from its sample table.
    std::optional<std::int64_t> sound_ticks(std::span<const std::uint8_t> moov)
    {
        auto boxes = list_child_boxes(moov);
        std::optional<std::int64_t> found;
        for (const auto& box : boxes) {
            if (box.type == "mvex")
                return std::nullopt; // fragmented: the table holds no samples
        }
        for (const auto& trak : boxes) {
            if (trak.type != "trak")
                continue;
            auto mdia = child(trak.payload, "mdia");
            if (!mdia)
                continue;
            auto hdlr = child(mdia->payload, "hdlr");
            if (!hdlr || hdlr->payload.size() < 12 || std::string_view(reinterpret_cast<const char*>(hdlr->payload.data() + 8), 4) != "soun")
                continue;
            if (found)
                return std::nullopt; // a second sound track
            auto mdhd = child(mdia->payload, "mdhd");
            if (!mdhd || mdhd->payload.empty())
                return std::nullopt;
            std::uint32_t timescale = 0;
            if (mdhd->payload[0] == 0 && mdhd->payload.size() >= 16)
                timescale = be32(mdhd->payload.data() + 12);
            else if (mdhd->payload[0] == 1 && mdhd->payload.size() >= 24)
                timescale = be32(mdhd->payload.data() + 20);
            if (timescale == 0)
                return std::nullopt;
            auto minf = child(mdia->payload, "minf");
            auto stbl = minf ? child(minf->payload, "stbl") : std::nullopt;
            auto stts = stbl ? child(stbl->payload, "stts") : std::nullopt;
            if (!stts || stts->payload.size() < 8)
                return std::nullopt;
            const std::uint32_t entries = be32(stts->payload.data() + 4);
            if (std::uint64_t(entries) * 8 + 8 > stts->payload.size())
                return std::nullopt;
            unsigned __int128 sum = 0;
            for (std::uint32_t e = 0; e < entries; ++e) {
                const std::uint8_t* entry = stts->payload.data() + 8 + std::size_t(e) * 8;
                sum += (unsigned __int128)be32(entry) * be32(entry + 4);
            }
            unsigned __int128 ticks = sum * 10'000'000 / timescale;
            if (ticks >= (unsigned __int128)INT64_MAX)
                return std::nullopt;
            found = std::int64_t(ticks);
        }
        return found;
    }

    std::uint64_t frames_of(std::int64_t ticks, std::uint32_t rate)
    {
        return std::uint64_t(((__int128)ticks * rate + 5'000'000) / 10'000'000);
    }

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

std::vector<Mp4Box> list_child_boxes(std::span<const std::uint8_t> bytes)
{
    std::vector<Mp4Box> boxes;
    std::size_t at = 0;
    while (bytes.size() - at >= 8) {
        std::uint64_t length = be32(bytes.data() + at), header = 8;
        if (length == 1) {
            if (bytes.size() - at < 16)
                break;
            length = be64(bytes.data() + at + 8);
            header = 16;
        } else if (length == 0) {
            length = bytes.size() - at;
        }
        if (length < header || length > bytes.size() - at)
            break;
        boxes.push_back({ std::string_view(reinterpret_cast<const char*>(bytes.data() + at + 4), 4),
            bytes.subspan(at + std::size_t(header), std::size_t(length - header)) });
        at += std::size_t(length);
    }
    return boxes;
}

std::optional<std::uint64_t> coded_frames_from_file(const fs::path& part, std::uint32_t rate)
{
    auto moov = read_moov(part);
    if (!moov)
        return std::nullopt;
    auto ticks = sound_ticks(*moov);
    if (!ticks || *ticks <= 0)
        return std::nullopt;
    return frames_of(*ticks, rate);
}

std::optional<std::string> note_misfit(const platform::PartSound& note, std::uint64_t coded)
{
    if (note.rate < 8000 || note.rate > 192'000)
        return fmt::format("rate {}", note.rate);
    if (note.skip > 4096)
        return fmt::format("skip {}", note.skip);
    if (note.frames) {
        std::uint64_t total = *note.frames > UINT64_MAX - note.skip ? UINT64_MAX : *note.frames + note.skip;
        if (total > coded + 1024)
            return fmt::format("frames {} + skip {} > coded {}", *note.frames, note.skip, coded);
        if ((total > UINT64_MAX - 3072 ? UINT64_MAX : total + 3072) < coded)
            return fmt::format("frames {} + skip {} << coded {}", *note.frames, note.skip, coded);
        return std::nullopt;
    }
    if (note.skip >= coded)
        return fmt::format("skip {} >= coded {}", note.skip, coded);
    return std::nullopt;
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
