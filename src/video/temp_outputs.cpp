#include "video/temp_outputs.h"

#include "platform/os_error.h"
#include "platform/process.h"
#include "platform/secure_random.h"

#include <fmt/format.h>

#include <array>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <utility>

#include <fcntl.h>
#include <unistd.h>

namespace orvane::video {

namespace {

    constexpr std::string_view entry_suffix = ".path";
    constexpr std::string_view temp_suffix = ".mp4";

    bool hex_digit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }

    std::string temp_name(std::string_view uuid) { return fmt::format("{}{}{}", temp_name_prefix, uuid, temp_suffix); }

    // The UUID of a temporary file's name; none for any other name.
    std::optional<std::string> uuid_of_temp_name(std::string_view name)
    {
        if (!name.starts_with(temp_name_prefix) || !name.ends_with(temp_suffix))
            return std::nullopt;
        name.remove_prefix(temp_name_prefix.size());
        name.remove_suffix(temp_suffix.size());
        if (!canonical_uuid(name))
            return std::nullopt;
        return std::string(name);
    }

    // A decimal process id as the sweep accepts it: digits, one optional
    // leading plus sign (the rebuilt name then no longer matches).
    std::optional<std::uint32_t> parse_pid(std::string_view text)
    {
        if (text.starts_with('+'))
            text.remove_prefix(1);
        std::uint32_t pid = 0;
        auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), pid);
        if (text.empty() || error != std::errc() || end != text.data() + text.size())
            return std::nullopt;
        return pid;
    }

    bool remove_if_there(const fs::path& path)
    {
        std::error_code error;
        return fs::remove(path, error) && !error;
    }

    std::optional<std::string> read_whole(const fs::path& path)
    {
        int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
        if (fd < 0)
            return std::nullopt;
        std::string content;
        std::array<char, 4096> buffer {};
        while (true) {
            ssize_t got = ::read(fd, buffer.data(), buffer.size());
            if (got < 0 && errno == EINTR)
                continue;
            if (got < 0) {
                ::close(fd);
                return std::nullopt;
            }
            if (got == 0)
                break;
            content.append(buffer.data(), std::size_t(got));
        }
        ::close(fd);
        return content;
    }

    std::expected<void, std::string> write_all(int fd, std::string_view bytes)
    {
        while (!bytes.empty()) {
            ssize_t put = ::write(fd, bytes.data(), bytes.size());
            if (put < 0 && errno == EINTR)
                continue;
            if (put < 0)
                return std::unexpected(platform::os_error_text(errno));
            bytes.remove_prefix(std::size_t(put));
        }
        if (::fsync(fd) != 0)
            return std::unexpected(platform::os_error_text(errno));
        return {};
    }

    std::optional<std::int64_t> age_seconds(const fs::directory_entry& entry)
    {
        std::error_code error;
        auto written = entry.last_write_time(error);
        if (error)
            return std::nullopt;
        auto age = fs::file_time_type::clock::now() - written;
        return std::chrono::duration_cast<std::chrono::seconds>(age).count();
    }

}

bool canonical_uuid(std::string_view text)
{
    if (text.size() != 36)
        return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        bool hyphen = i == 8 || i == 13 || i == 18 || i == 23;
        if (hyphen ? text[i] != '-' : !hex_digit(text[i]))
            return false;
    }
    return true;
}

std::expected<std::string, std::string> random_uuid()
{
    std::array<std::uint8_t, 16> bytes {};
    if (auto filled = platform::fill_secure_random(bytes); !filled)
        return std::unexpected(filled.error());
    bytes[6] = std::uint8_t((bytes[6] & 0x0f) | 0x40);
    bytes[8] = std::uint8_t((bytes[8] & 0x3f) | 0x80);
    std::string text;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10)
            text += '-';
        text += fmt::format("{:02x}", bytes[i]);
    }
    return text;
}

TempOutput::TempOutput(TempOutputs* owner, fs::path output, fs::path temp, fs::path entry)
    : m_owner(owner)
    , m_output(std::move(output))
    , m_temp(std::move(temp))
    , m_entry(std::move(entry))
{
}

TempOutput::TempOutput(TempOutput&& other) noexcept { *this = std::move(other); }

TempOutput& TempOutput::operator=(TempOutput&& other) noexcept
{
    if (this != &other) {
        release();
        m_owner = std::exchange(other.m_owner, nullptr);
        m_output = std::move(other.m_output);
        m_temp = std::move(other.m_temp);
        m_entry = std::move(other.m_entry);
    }
    return *this;
}

TempOutput::~TempOutput() { release(); }

void TempOutput::release()
{
    if (!m_owner)
        return;
    remove_if_there(m_temp);
    remove_if_there(m_entry);
    m_owner->forget(m_output, m_temp);
    m_owner = nullptr;
}

TempOutputs::TempOutputs(fs::path index_folder, std::uint32_t pid)
    : m_index_folder(std::move(index_folder))
    , m_pid(pid)
{
}

std::optional<fs::path> TempOutputs::entry_path(const fs::path& temp) const
{
    auto uuid = uuid_of_temp_name(temp.filename().string());
    if (!uuid)
        return std::nullopt;
    return m_index_folder / fmt::format("{}.{}{}", *uuid, m_pid, entry_suffix);
}

bool TempOutputs::registered(const fs::path& temp) const
{
    for (const auto& [output, registered] : m_registry)
        if (registered == temp)
            return true;
    return false;
}

void TempOutputs::sweep()
{
    std::lock_guard lock(m_mutex);
    std::error_code error;
    fs::directory_iterator listing(m_index_folder, error);
    if (error)
        return;
    for (auto it = listing; it != fs::directory_iterator(); it.increment(error)) {
        if (error)
            break;
        const fs::directory_entry& entry = *it;
        std::error_code kind_error;
        if (entry.is_symlink(kind_error) || entry.is_directory(kind_error))
            continue;
        std::string name = entry.path().filename().string();
        if (!name.ends_with(entry_suffix))
            continue;
        std::string_view stem(name.data(), name.size() - entry_suffix.size());
        std::optional<std::uint32_t> pid;
        std::string_view uuid = stem;
        if (auto dot = stem.find('.'); dot != std::string_view::npos) {
            pid = parse_pid(stem.substr(dot + 1));
            if (!pid)
                continue;
            uuid = stem.substr(0, dot);
        }
        if (!canonical_uuid(uuid))
            continue;
        auto content = read_whole(entry.path());
        if (!content)
            continue;
        fs::path temp(*content);
        if (temp.filename() != temp_name(uuid) || !entry_path(temp))
            continue;
        // Only names this layer writes: no sign, no leading zeros.
        fs::path expected = m_index_folder
            / (pid ? fmt::format("{}.{}{}", uuid, *pid, entry_suffix) : fmt::format("{}{}", uuid, entry_suffix));
        if (expected != entry.path())
            continue;
        if (registered(temp))
            continue;
        if (pid) {
            auto age = age_seconds(entry);
            bool expired = age && *age > temp_entry_age_limit_s - 1;
            if (!expired && *pid != m_pid && platform::process_alive(*pid))
                continue;
        }
        std::error_code status_error;
        if (!fs::exists(fs::symlink_status(temp, status_error)) || remove_if_there(temp))
            remove_if_there(entry.path());
    }
}

std::uint64_t TempOutputs::registered_len(const fs::path& output) const
{
    std::lock_guard lock(m_mutex);
    auto found = m_registry.find(output);
    if (found == m_registry.end())
        return 0;
    std::error_code error;
    auto size = fs::file_size(found->second, error);
    return error ? 0 : std::uint64_t(size);
}

std::expected<TempOutput, std::string> TempOutputs::create(const fs::path& output)
{
    fs::path folder = output.parent_path();
    if (folder.empty())
        return std::unexpected(std::string("missing output folder"));
    std::lock_guard lock(m_mutex);
    std::error_code error;
    fs::create_directories(m_index_folder, error);
    if (error)
        return std::unexpected(error.message());
    while (true) {
        auto uuid = random_uuid();
        if (!uuid)
            return std::unexpected(uuid.error());
        fs::path temp = folder / temp_name(*uuid);
        fs::path entry = *entry_path(temp);
        int fd = ::open(entry.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd < 0 && errno == EEXIST)
            continue;
        if (fd < 0)
            return std::unexpected(platform::os_error_text(errno));
        auto written = write_all(fd, temp.native());
        ::close(fd);
        if (!written) {
            remove_if_there(entry);
            return std::unexpected(written.error());
        }
        int temp_fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644);
        if (temp_fd < 0 && errno == EEXIST) {
            remove_if_there(entry);
            continue;
        }
        if (temp_fd < 0) {
            int code = errno;
            remove_if_there(entry);
            return std::unexpected(platform::os_error_text(code));
        }
        ::close(temp_fd);
        m_registry[output] = temp;
        return TempOutput(this, output, temp, entry);
    }
}

void TempOutputs::forget(const fs::path& output, const fs::path& temp)
{
    std::lock_guard lock(m_mutex);
    auto found = m_registry.find(output);
    if (found != m_registry.end() && found->second == temp)
        m_registry.erase(found);
}

}
