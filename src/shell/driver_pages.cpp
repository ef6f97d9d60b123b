#include "shell/driver_pages.h"

#include <charconv>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>

#include <sys/mman.h>

namespace orvane::shell {

namespace {

    // "begin-end perms offset dev inode   path"; false for a line of another shape.
    bool parse_line(std::string_view line, MappedRange& range, std::string_view& perms, std::string_view& path)
    {
        auto const dash = line.find('-');
        auto const space = line.find(' ');
        if (dash == std::string_view::npos || space == std::string_view::npos || dash > space)
            return false;
        auto hex = [](std::string_view text, std::uintptr_t& value) {
            auto const parsed = std::from_chars(text.data(), text.data() + text.size(), value, 16);
            return !text.empty() && parsed.ec == std::errc() && parsed.ptr == text.data() + text.size();
        };
        if (!hex(line.substr(0, dash), range.begin) || !hex(line.substr(dash + 1, space - dash - 1), range.end)
            || range.end <= range.begin)
            return false;
        // Five fields before the path, which may hold spaces itself.
        std::size_t at = space;
        for (int field = 0; field < 4; ++field) {
            at = line.find_first_not_of(' ', at);
            if (at == std::string_view::npos)
                return false;
            auto const next = line.find(' ', at);
            if (field == 0)
                perms = line.substr(at, next == std::string_view::npos ? std::string_view::npos : next - at);
            at = next;
            if (at == std::string_view::npos) {
                path = {};
                return field == 3;
            }
        }
        auto const start = line.find_first_not_of(' ', at);
        path = start == std::string_view::npos ? std::string_view {} : line.substr(start);
        return perms.size() == 4;
    }

    // "   123 kB" as 123.
    std::optional<std::uint64_t> kilobytes(std::string_view text)
    {
        auto const at = text.find_first_not_of(' ');
        if (at == std::string_view::npos)
            return std::nullopt;
        text.remove_prefix(at);
        std::uint64_t value = 0;
        auto const parsed = std::from_chars(text.data(), text.data() + text.size(), value);
        if (parsed.ec != std::errc() || std::string_view(parsed.ptr, text.data() + text.size()) != " kB")
            return std::nullopt;
        return value;
    }

}

std::vector<MappedRange> clean_library_mappings(std::string_view smaps, std::string_view library)
{
    std::vector<MappedRange> ranges;
    std::optional<MappedRange> candidate;
    bool clean = false;
    auto settle = [&] {
        if (candidate && clean)
            ranges.push_back(*candidate);
        candidate.reset();
    };
    while (!smaps.empty()) {
        auto const end = smaps.find('\n');
        auto const line = smaps.substr(0, end);
        smaps = end == std::string_view::npos ? std::string_view {} : smaps.substr(end + 1);
        MappedRange range;
        std::string_view perms;
        std::string_view path;
        if (parse_line(line, range, perms, path)) {
            settle();
            auto const name = path.substr(path.rfind('/') + 1);
            // Readable, never writable, private: a file's pages as read.
            if (!library.empty() && path.starts_with('/') && perms[0] == 'r' && perms[1] == '-' && perms[3] == 'p'
                && name.starts_with(library) && !path.ends_with(" (deleted)")) {
                candidate = range;
                clean = false;
            }
            continue;
        }
        // A mapping is clean only when its entry says so: no private copy
        // (relocated data protected after the fact has them) and nothing left
        // unread.
        if (candidate && line.starts_with("Anonymous:"))
            clean = kilobytes(line.substr(10)) == std::optional<std::uint64_t>(0);
    }
    settle();
    return ranges;
}

std::size_t drop_clean_library_pages(std::string_view library)
{
    std::ifstream file("/proc/self/smaps");
    std::stringstream text;
    text << file.rdbuf();
    std::size_t dropped = 0;
    for (auto const& range : clean_library_mappings(text.str(), library)) {
        // On a private mapping holding only the file's own pages this
        // unmaps them and nothing else: the next touch maps them again from
        // the page cache, or reads the file. Reclaim advice would skip every
        // page another process maps too, which other programs' use of the
        // driver makes most of them.
        if (::madvise(reinterpret_cast<void*>(range.begin), range.end - range.begin, MADV_DONTNEED) == 0)
            dropped += range.end - range.begin;
    }
    return dropped;
}

}
