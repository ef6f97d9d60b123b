#include "recorder/work_folder.h"

#include "base/atomic_file.h"
#include "platform/os_error.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <charconv>
#include <set>
#include <utility>

#include <fcntl.h>
#include <unistd.h>

namespace orvane::recorder {

namespace {

    // Absent only when the file system says so; any other failure of the
    // check counts as present, so a name is never reused by mistake.
    bool present(const fs::path& path)
    {
        std::error_code error;
        auto status = fs::symlink_status(path, error);
        if (error)
            return error != std::errc::no_such_file_or_directory;
        return status.type() != fs::file_type::not_found;
    }


    template<class T> bool read_field(const nlohmann::json& value, T& target);

    template<> bool read_field(const nlohmann::json& value, std::string& target)
    {
        if (!value.is_string())
            return false;
        target = value.get<std::string>();
        return true;
    }
    template<> bool read_field(const nlohmann::json& value, bool& target)
    {
        if (!value.is_boolean())
            return false;
        target = value.get<bool>();
        return true;
    }
    template<> bool read_field(const nlohmann::json& value, std::uint32_t& target)
    {
        if (!value.is_number_unsigned() || value.get<std::uint64_t>() > UINT32_MAX)
            return false;
        target = std::uint32_t(value.get<std::uint64_t>());
        return true;
    }
    template<> bool read_field(const nlohmann::json& value, std::optional<std::uint64_t>& target)
    {
        if (value.is_null()) {
            target.reset();
            return true;
        }
        if (!value.is_number_unsigned())
            return false;
        target = value.get<std::uint64_t>();
        return true;
    }

    // The fields in key order: one table serves the writer, the object form
    // and the array form.
    template<class F> bool visit_fields(Marker& m, F&& f)
    {
        return f("final_path", m.final_path) && f("dir", m.dir) && f("mic", m.mic) && f("replay", m.replay)
            && f("dst", m.dst) && f("dst_size", m.dst_size) && f("mic_merged", m.mic_merged)
            && f("unrecoverable", m.unrecoverable) && f("attempts", m.attempts) && f("gave_up", m.gave_up);
    }

}

std::expected<RecordingPaths, std::string> choose_recording_name(
    const fs::path& save_folder, std::string_view prefix, std::string_view time_text, std::string_view extension)
{
    auto base = fmt::format("{}_{}", prefix, time_text);
    return choose_recording_name(
        save_folder,
        [name = fmt::format("{}.{}", base, extension), given = false]() mutable -> std::optional<pixels::NameCandidate> {
            if (std::exchange(given, true))
                return std::nullopt;
            return pixels::NameCandidate { name };
        },
        extension);
}

std::expected<RecordingPaths, std::string> choose_recording_name(
    const fs::path& save_folder, const pixels::NameCandidates& names, std::string_view extension)
{
    fs::path root = save_folder / parts_root_name;
    const std::string dot_extension = fmt::format(".{}", extension);
    auto free_paths = [&](const std::string& base) -> std::optional<RecordingPaths> {
        RecordingPaths paths { save_folder / (base + dot_extension), root / base, root / (base + ".json") };
        if (present(paths.output) || present(paths.work_folder) || present(paths.marker)
            || present(save_folder / (base + ".micaudio")) || present(save_folder / (base + "-mic.m4a")))
            return std::nullopt;
        return paths;
    };
    auto base_of = [&](const std::string& file_name) {
        return file_name.ends_with(dot_extension) ? file_name.substr(0, file_name.size() - dot_extension.size())
                                                  : file_name;
    };
    auto first = names ? names() : std::nullopt;
    if (!first)
        return std::unexpected(std::string("no name for the recording"));
    if (first->running_number) {
        for (auto candidate = first; candidate; candidate = names())
            if (auto paths = free_paths(base_of(candidate->file_name)))
                return *paths;
        return std::unexpected(fmt::format("every name for {} is taken", base_of(first->file_name)));
    }
    const std::string base = base_of(first->file_name);
    for (int n = 0; n <= 9999; ++n)
        if (auto paths = free_paths(n == 0 ? base : fmt::format("{}-{}", base, n)))
            return *paths;
    return std::unexpected(fmt::format("every name for {} is taken", base));
}

std::string marker_json(const Marker& marker)
{
    nlohmann::ordered_json out = nlohmann::ordered_json::object();
    Marker copy = marker;
    visit_fields(copy, [&](const char* key, const auto& value) {
        using T = std::decay_t<decltype(value)>;
        if constexpr (std::is_same_v<T, std::optional<std::uint64_t>>)
            out[key] = value ? nlohmann::ordered_json(*value) : nlohmann::ordered_json(nullptr);
        else
            out[key] = value;
        return true;
    });
    return out.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::optional<Marker> parse_marker(std::string_view text)
{
    // The top object's keys as the parser meets them: a repeated one refuses
    // the record (the parsed object would silently keep the last value).
    std::set<std::string> keys;
    bool repeated = false;
    auto callback = [&](int depth, nlohmann::json::parse_event_t event, nlohmann::json& parsed) {
        if (event == nlohmann::json::parse_event_t::key && depth == 1 && !keys.insert(parsed.get<std::string>()).second)
            repeated = true;
        return true;
    };
    nlohmann::json value = nlohmann::json::parse(text.begin(), text.end(), callback, false);
    if (value.is_discarded() || repeated)
        return std::nullopt;
    Marker marker;
    bool ok = true;
    if (value.is_object()) {
        ok = visit_fields(marker, [&](const char* key, auto& field) {
            auto found = value.find(key);
            return found == value.end() || read_field(*found, field);
        });
    } else if (value.is_array()) {
        if (value.size() > 10)
            return std::nullopt;
        std::size_t index = 0;
        ok = visit_fields(marker, [&](const char*, auto& field) {
            return index >= value.size() || read_field(value[index++], field);
        });
    } else {
        return std::nullopt;
    }
    if (!ok)
        return std::nullopt;
    return marker;
}

std::optional<Marker> read_marker(const fs::path& path)
{
    auto text = base::read_whole_file(path);
    if (!text)
        return std::nullopt;
    return parse_marker(*text);
}

std::expected<void, std::string> write_marker(const fs::path& path, const Marker& marker)
{
    std::string bytes = marker_json(marker);
    fs::path temporary = path;
    temporary.replace_extension("json.tmp");
    int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        return std::unexpected("marker write: " + platform::os_message(errno));
    std::size_t written = 0;
    bool ok = true;
    while (ok && written < bytes.size()) {
        ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
        if (n < 0 && errno == EINTR)
            continue;
        ok = n > 0;
        if (ok)
            written += std::size_t(n);
    }
    std::string failure = ok ? std::string() : platform::os_message(errno);
    if (ok && ::fsync(fd) != 0) {
        ok = false;
        failure = platform::os_message(errno);
    }
    if (::close(fd) != 0 && ok) {
        ok = false;
        failure = platform::os_message(errno);
    }
    if (!ok) {
        ::unlink(temporary.c_str());
        return std::unexpected("marker write: " + failure);
    }
    if (::rename(temporary.c_str(), path.c_str()) != 0) {
        failure = platform::os_message(errno);
        ::unlink(temporary.c_str());
        return std::unexpected("marker rename: " + failure);
    }
    return {};
}

std::expected<void, std::string> create_parts_folder(
    const fs::path& work_folder, const fs::path& marker_path, const Marker& marker)
{
    fs::path root = work_folder.parent_path();
    std::error_code error;
    bool made_root = fs::create_directories(root, error);
    if (error)
        return std::unexpected(fmt::format("parts dir: {}", error.message()));
    auto undo_root = [&] {
        std::error_code ignored;
        if (made_root)
            fs::remove(root, ignored);
    };
    if (!fs::create_directory(work_folder, error)) {
        undo_root();
        return std::unexpected(fmt::format("parts dir: {}", error ? error.message() : "the work folder exists"));
    }
    // The first marker never replaces one of another recording.
    int fd = ::open(marker_path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    std::expected<void, std::string> written = fd >= 0 ? write_marker(marker_path, marker)
                                                       : std::unexpected("marker write: " + platform::os_message(errno));
    if (fd >= 0)
        ::close(fd);
    if (!written) {
        std::error_code ignored;
        if (fd >= 0)
            fs::remove(marker_path, ignored);
        fs::remove(work_folder, ignored);
        undo_root();
        return written;
    }
    return {};
}

fs::path part_path(const fs::path& work_folder, std::uint32_t index)
{
    return work_folder / fmt::format("part-{:04}.mp4", index);
}

std::optional<std::uint64_t> parse_unsigned_decimal(std::string_view text)
{
    if (text.starts_with('+'))
        text.remove_prefix(1);
    if (text.empty() || text.front() < '0' || text.front() > '9')
        return std::nullopt;
    std::uint64_t value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

std::optional<std::uint64_t> parse_part_index(std::string_view file_name)
{
    constexpr std::string_view head = "part-";
    constexpr std::string_view tail = ".mp4";
    if (file_name.size() <= head.size() + tail.size() || !file_name.starts_with(head) || !file_name.ends_with(tail))
        return std::nullopt;
    return parse_unsigned_decimal(file_name.substr(head.size(), file_name.size() - head.size() - tail.size()));
}

bool is_part_file(const fs::path& path)
{
    return path.extension() == ".mp4" && path.filename().string().starts_with("part-");
}

std::vector<fs::path> list_parts(const fs::path& work_folder)
{
    std::vector<std::pair<std::uint64_t, fs::path>> found;
    std::error_code error;
    for (fs::directory_iterator it(work_folder, error), end; !error && it != end; it.increment(error)) {
        const fs::path& path = it->path();
        if (!is_part_file(path))
            continue;
        auto index = parse_part_index(path.filename().string());
        fs::path skip = path;
        skip.replace_extension("skip");
        if (index && !present(skip))
            found.emplace_back(*index, path);
    }
    std::sort(found.begin(), found.end());
    std::vector<fs::path> parts;
    for (auto& [index, path] : found)
        parts.push_back(std::move(path));
    return parts;
}

void remove_work_folder(const fs::path& work_folder, const fs::path& marker_path)
{
    std::error_code ignored;
    fs::remove_all(work_folder, ignored);
    fs::remove(marker_path, ignored);
    fs::path root = marker_path.parent_path();
    if (fs::is_empty(root, ignored))
        fs::remove(root, ignored);
}

}
