#include "scroll/frame_dump.h"

#include "base/atomic_file.h"
#include "base/threads.h"
#include "pixels/still_encoders.h"

#include <fmt/format.h>

#include <system_error>

namespace orvane::scroll {

void FrameDump::begin(const std::filesystem::path& temporary, std::uint64_t now_ms, const ScrollLog& log)
{
    m_seq.store(0);
    std::optional<std::filesystem::path> folder;
    std::error_code error;
    if (std::filesystem::exists(std::filesystem::symlink_status(temporary / dump_marker_name, error))) {
        folder = temporary / dump_root_name / std::to_string(now_ms);
        std::filesystem::create_directories(*folder, error);
        log.to_log(fmt::format("[scroll] dump ON -> {}", folder->string()));
    }
    std::lock_guard lock(m_mutex);
    m_folder = std::move(folder);
}

std::optional<std::filesystem::path> FrameDump::folder() const
{
    std::lock_guard lock(m_mutex);
    return m_folder;
}

void FrameDump::keep(const pixels::RgbaImage& frame, const ScrollLog& log)
{
    auto target = folder();
    if (!target)
        return;
    std::uint32_t number = m_seq.fetch_add(1);
    log.to_log(fmt::format("[scroll] dump #{} {}x{}", number, frame.width, frame.height));
    auto write = [copy = frame, path = *target / fmt::format("{:04}.png", number)] {
        if (auto png = pixels::encode_png(copy))
            (void)base::write_file_replacing(path, std::string_view(reinterpret_cast<const char*>(png->data()), png->size()));
    };
    try {
        if (m_start)
            m_start(std::move(write));
        else
            base::spawn_named("ov-scroll-dump", std::move(write));
    } catch (const std::system_error&) {
        // No thread for it: the frame is not kept; the capture needs none.
    }
}

}
