#include "recorder/recording_measures.h"

#include <algorithm>
#include <cctype>
#include <string>

namespace orvane::recorder {

namespace {

    bool mp4_named(const fs::path& path)
    {
        std::string extension = path.extension().string();
        std::transform(extension.begin(), extension.end(), extension.begin(),
            [](unsigned char c) { return char(std::tolower(c)); });
        return extension == ".mp4";
    }

}

std::uint64_t recorded_bytes(const fs::path& file, const std::optional<fs::path>& folder)
{
    std::error_code error;
    std::uint64_t total = 0;
    if (auto size = fs::file_size(file, error); !error)
        total = size;
    if (!folder)
        return total;
    for (const auto& entry : fs::directory_iterator(*folder, error)) {
        if (!mp4_named(entry.path()))
            continue;
        std::error_code entry_error;
        // The status of what the name leads to: a link counts as its target.
        if (!fs::is_regular_file(fs::status(entry.path(), entry_error)) || entry_error)
            continue;
        if (auto size = fs::file_size(entry.path(), entry_error); !entry_error)
            total += size;
    }
    return total;
}

std::optional<std::uint64_t> free_space_mb(const fs::path& folder)
{
    std::error_code error;
    auto space = fs::space(folder, error);
    if (error)
        return std::nullopt;
    return space.available >> 20;
}

bool GrowthWatch::look(std::uint64_t bytes, std::uint64_t frames_sent, std::chrono::steady_clock::time_point now)
{
    bool grew = !m_started || bytes > m_bytes;
    bool sent = m_started && frames_sent != m_frames;
    m_frames = frames_sent;
    if (grew || !sent) {
        // Growth, or nothing sent since the last look (a pause): the span
        // starts again from here.
        m_started = true;
        m_bytes = std::max(m_bytes, bytes);
        m_grew_at = now;
        return false;
    }
    auto still = std::chrono::duration_cast<std::chrono::milliseconds>(now - m_grew_at);
    m_longest = std::max(m_longest, still);
    return still >= m_stall_limit;
}

}
