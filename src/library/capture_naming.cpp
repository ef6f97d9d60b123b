#include "library/capture_naming.h"

#include "base/logs.h"
#include "base/text_helpers.h"
#include "json/text.h"
#include "pixels/image_formats.h"
#include "library/face.h"
#include "platform/file_holders.h"

#include <fmt/format.h>

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <memory>

namespace orvane::library {

namespace {

    constexpr std::uint32_t webp_side_limit = 16'384;
    constexpr std::string_view default_pattern = "%Y-%m-%d_%H-%M-%S";
    // U+E000 stands for "%n" while the date is formatted: strftime would
    // write a line break for it.
    constexpr std::string_view number_mark = "\xEE\x80\x80";
    // Room for "-NNNN" or a long running number and the extension within the
    // 255 bytes a folder entry may have.
    constexpr std::size_t name_bytes_max = 200;

    std::string format_time(std::string_view pattern, const std::tm& time)
    {
        if (pattern.empty())
            return {};
        std::string format(pattern);
        std::vector<char> buffer(256 + format.size() * 8);
        std::size_t length = std::strftime(buffer.data(), buffer.size(), format.c_str(), &time);
        return std::string(buffer.data(), length);
    }

    // One folder entry's worth of the formatted text: nothing that names
    // another folder, no control characters, bounded in length.
    std::string entry_safe(std::string_view text)
    {
        std::string safe = base::sanitize_file_name_chars(text);
        safe = std::string(base::truncate_bytes(safe, name_bytes_max));
        // "." and ".." alone would name folders once joined; a dot in front
        // would hide the file from file managers.
        std::size_t dots = 0;
        while (dots < safe.size() && safe[dots] == '.')
            safe[dots++] = '_';
        return safe;
    }

    bool is_reserved(const std::string& candidate, const std::vector<std::string>& reserved)
    {
        std::string lower = base::ascii_lower(candidate);
        return std::any_of(
            reserved.begin(), reserved.end(), [&](const std::string& name) { return base::ascii_lower(name) == lower; });
    }

    std::string two_digits_at_least(std::uint64_t n) { return fmt::format("{:02}", n); }

    // The largest running number among the entries "{prefix}{digits}{suffix}.*".
    std::uint64_t running_number_start(const fs::path& folder, std::string_view prefix, std::string_view suffix)
    {
        std::error_code error;
        fs::directory_iterator it(folder, error);
        std::uint64_t largest = 0;
        if (error)
            return 1;
        for (; it != fs::directory_iterator(); it.increment(error)) {
            if (error)
                break;
            std::string name = json::to_valid_utf8(it->path().filename().string());
            auto dot = name.rfind('.');
            if (dot == std::string::npos)
                continue;
            std::string_view stem(name.data(), dot);
            if (stem.size() <= prefix.size() + suffix.size() || !stem.starts_with(prefix) || !stem.ends_with(suffix))
                continue;
            std::string_view digits = stem.substr(prefix.size(), stem.size() - prefix.size() - suffix.size());
            if (!std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
                continue;
            std::uint32_t value = 0;
            auto [end, code] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
            if (code == std::errc() && end == digits.data() + digits.size())
                largest = std::max<std::uint64_t>(largest, value);
        }
        return largest + 1;
    }


}

CaptureExtension capture_file_extension(std::string_view image_format, std::uint32_t width, std::uint32_t height)
{
    std::string lower = base::ascii_lower(image_format);
    const pixels::ImageFormat format = pixels::still_format_for(lower);
    if (format == pixels::ImageFormat::webp && (width >= webp_side_limit || height >= webp_side_limit))
        return { "jpg", "jpg", true };
    if (format == pixels::ImageFormat::none || format == pixels::ImageFormat::jpeg)
        return { "jpg", lower };
    return { std::string(pixels::file_extension(format)), lower };
}

std::string capture_extension(std::string_view image_format)
{
    return capture_file_extension(image_format, 0, 0).extension;
}

std::string media_position_text(std::uint64_t seconds)
{
    if (seconds < 60)
        return fmt::format("{:03}", seconds);
    return fmt::format("{}{:02}", seconds / 60, seconds % 60);
}

std::string media_index_text(std::uint32_t number) { return fmt::format("{:03}", number); }

std::optional<std::string> sanitize_name_part(std::string_view text)
{
    std::string joined;
    bool in_run = false;
    for (std::size_t at = 0; at < text.size();) {
        auto c = json::decode_utf8(text.substr(at));
        char32_t cp = c.code_point;
        bool separator = cp <= 0x20 || (cp >= 0x7F && cp <= 0x9F) || cp == U'"' || cp == U'*' || cp == U'/'
            || cp == U':' || cp == U'<' || cp == U'>' || cp == U'?' || cp == U'\\' || cp == U'|';
        if (separator) {
            if (!in_run && !joined.empty())
                joined += ' ';
            in_run = true;
        } else {
            in_run = false;
            json::append_utf8(joined, cp);
        }
        at += c.length;
    }
    std::string trimmed(base::trim_white_space(joined));
    while (!trimmed.empty() && trimmed.back() == '.')
        trimmed.pop_back();
    trimmed = std::string(base::trim_white_space(trimmed));
    trimmed = std::string(base::trim_white_space(base::truncate_chars(trimmed, 80)));
    if (trimmed.empty())
        return std::nullopt;
    return trimmed;
}

MediaPathParts split_media_path(std::string_view path_text)
{
    auto last_component = [](std::string_view path) -> std::optional<std::string_view> {
        while (!path.empty() && (path.back() == '/' || path.back() == '\\'))
            path.remove_suffix(1);
        auto cut = path.find_last_of("/\\");
        std::string_view part = cut == std::string_view::npos ? path : path.substr(cut + 1);
        // A drive root ("C:") has no name of its own.
        if (part.empty() || (part.size() == 2 && part[1] == ':'))
            return std::nullopt;
        return part;
    };
    auto usable = [](std::string_view part) -> std::optional<std::string> {
        if (!json::is_well_formed_utf8(part))
            return std::nullopt;
        return sanitize_name_part(part);
    };
    MediaPathParts parts;
    auto cut = path_text.find_last_of("/\\");
    std::string_view file = cut == std::string_view::npos ? path_text : path_text.substr(cut + 1);
    if (!file.empty()) {
        auto dot = file.rfind('.');
        std::string_view stem = (dot == std::string_view::npos || dot == 0) ? file : file.substr(0, dot);
        parts.name = usable(stem);
    }
    if (cut != std::string_view::npos) {
        if (auto parent = last_component(path_text.substr(0, cut)))
            parts.folder = usable(*parent);
    }
    return parts;
}

std::optional<std::string> compose_media_name(std::string_view source, const std::optional<std::string>& position,
    const std::optional<std::string>& name, const std::optional<std::string>& folder)
{
    auto joined = [&](const std::optional<std::string>& first) -> std::optional<std::string> {
        if (first && position)
            return fmt::format("{}_{}", *first, *position);
        return first ? first : position;
    };
    if (source == "folder")
        return folder;
    if (source == "filename")
        return name;
    if (source == "folder_position")
        return joined(folder);
    if (source == "filename_position")
        return joined(name);
    return position;
}

NameCandidates pattern_names(const fs::path& folder, std::string_view extension, std::string_view pattern,
    const std::tm& local_time, std::vector<std::string> reserved)
{
    std::string marked;
    for (std::size_t at = 0; at < pattern.size();) {
        if (pattern.substr(at).starts_with("%n")) {
            marked += number_mark;
            at += 2;
        } else {
            marked += pattern[at++];
        }
    }
    std::string formatted = format_time(marked, local_time);
    // A pattern the formatter cannot use (only possible in an imported
    // settings file) still names the capture by its date.
    if (formatted.empty() || formatted.find_first_not_of(" ") == std::string::npos)
        formatted = format_time(default_pattern, local_time);

    std::string ext(extension);
    auto mark = formatted.find(number_mark);
    if (mark == std::string::npos) {
        std::string name = entry_safe(formatted);
        return [name, ext, reserved = std::move(reserved), attempt = std::uint32_t(0)]() mutable
                   -> std::optional<NameCandidate> {
            while (attempt < pattern_name_attempts) {
                ++attempt;
                std::string candidate
                    = attempt == 1 ? fmt::format("{}.{}", name, ext) : fmt::format("{}-{}.{}", name, attempt, ext);
                if (!is_reserved(candidate, reserved))
                    return NameCandidate { candidate, false };
            }
            return std::nullopt;
        };
    }
    std::string prefix = entry_safe(formatted.substr(0, mark));
    std::string suffix = formatted.substr(mark + number_mark.size());
    for (auto more = suffix.find(number_mark); more != std::string::npos; more = suffix.find(number_mark))
        suffix.erase(more, number_mark.size());
    suffix = base::sanitize_file_name_chars(suffix);
    std::uint64_t start = running_number_start(folder, prefix, suffix);
    return [prefix, suffix, ext, reserved = std::move(reserved), number = start,
               attempt = std::uint32_t(0)]() mutable -> std::optional<NameCandidate> {
        while (attempt < pattern_name_attempts) {
            ++attempt;
            std::string candidate = fmt::format("{}{}{}.{}", prefix, two_digits_at_least(number++), suffix, ext);
            if (!is_reserved(candidate, reserved))
                return NameCandidate { candidate, false, true };
        }
        return std::nullopt;
    };
}

NameCandidates media_names(std::string_view stem, std::string_view extension, const std::tm& local_time)
{
    auto usable = sanitize_name_part(stem);
    if (!usable)
        return [] { return std::optional<NameCandidate>(); };
    std::string safe = entry_safe(*usable);
    std::string ext(extension);
    std::string time = format_time("%H%M%S", local_time);
    return [safe, ext, time, step = 0]() mutable -> std::optional<NameCandidate> {
        int at = step++;
        if (at == 0)
            return NameCandidate { fmt::format("{}.{}", safe, ext), true };
        if (at <= 26)
            return NameCandidate { fmt::format("{}{}.{}", safe, char('a' + at - 1), ext), true };
        if (at == 27)
            return NameCandidate { fmt::format("{}_{}.{}", safe, time, ext), true };
        return std::nullopt;
    };
}

NameCandidates chain_names(NameCandidates first, NameCandidates second)
{
    return [first = std::move(first), second = std::move(second), on_second = false]() mutable {
        if (!on_second) {
            if (auto next = first())
                return next;
            on_second = true;
        }
        return second();
    };
}

std::optional<NameCandidate> first_absent_name(const fs::path& folder, const NameCandidates& candidates)
{
    auto next = candidates;
    while (auto candidate = next()) {
        struct stat info {};
        if (::lstat((folder / candidate->file_name).c_str(), &info) != 0)
            return candidate;
    }
    return std::nullopt;
}

std::expected<ClaimedFile, std::string> claim_capture_file(
    const fs::path& folder, const NameCandidates& candidates, std::string_view bytes)
{
    // Captures are ordinary documents, readable like the user's other files.
    auto claimed = pixels::claim_free_name(
        folder, candidates, bytes, { partial_capture_prefix, pixels::FileAccess::readable_by_all });
    if (!claimed)
        return std::unexpected(pixels::claim_error_text(claimed.error()));
    if (claimed->candidate.running_number)
        (void)name_in_use_elsewhere(folder, claimed->candidate.file_name);
    return ClaimedFile { std::move(claimed->path), claimed->candidate.from_media };
}

std::size_t sweep_unfinished_captures(const fs::path& folder)
{
    std::size_t removed = 0;
    std::error_code error;
    auto const now = fs::file_time_type::clock::now();
    for (const auto& entry : fs::directory_iterator(folder, error)) {
        std::error_code ignored;
        if (!pixels::is_claim_temporary(entry.path().filename().string(), partial_capture_prefix)
            || entry.is_symlink(ignored) || !entry.is_regular_file(ignored))
            continue;
        auto written = fs::last_write_time(entry.path(), ignored);
        if (ignored || now - written < unfinished_capture_age || !platform::file_holders(entry.path()).empty())
            continue;
        if (fs::remove(entry.path(), ignored)) {
            ++removed;
            base::geom_log(fmt::format("[save] removed {} left by a capture that did not finish", entry.path().string()));
        }
    }
    return removed;
}

}
