#include "image/output_file.h"

#include "pixels/free_name.h"

#include <fmt/format.h>

#include <cstring>

namespace orvane::image {

std::expected<std::filesystem::path, std::string> write_output_file(const std::filesystem::path& folder,
    const std::function<std::string(std::uint64_t)>& name, std::span<const std::uint8_t> bytes)
{
    pixels::NameCandidates candidates = [&name, n = std::uint64_t(0)]() mutable {
        return std::optional<pixels::NameCandidate>(pixels::NameCandidate { name(n++) });
    };
    auto claimed = pixels::claim_free_name(folder, candidates,
        std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()), { ".orvane-output-" });
    if (!claimed)
        return std::unexpected(claimed.error().error_number != 0 ? os_error_text(claimed.error().error_number)
                                                                 : pixels::claim_error_text(claimed.error()));
    return std::move(claimed->path);
}

}
