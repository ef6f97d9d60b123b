#include "video/part_notes.h"

#include <fmt/format.h>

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

}
