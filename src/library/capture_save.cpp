#include "library/capture_save.h"

#include "json/text.h"
#include "library/capture_file.h"
#include "library/save_folder.h"

#include <fmt/format.h>

#include <cstdio>
#include <ctime>

namespace orvane::library {

namespace {

    library::SaveFolderFields save_fields(const settings::AppSettings& settings)
    {
        return { .save_dir = settings.save_dir,
            .save_dir_2 = settings.save_dir_2,
            .save_dir_3 = settings.save_dir_3,
            .save_slot = settings.save_slot };
    }

    std::tm local_time_of(const platform::Clock* clock)
    {
        auto now = clock ? clock->wall_now() : std::chrono::system_clock::now();
        std::time_t seconds = std::chrono::system_clock::to_time_t(now);
        std::tm local {};
        localtime_r(&seconds, &local);
        return local;
    }

}

std::expected<std::filesystem::path, std::string> ready_save_folder(
    const settings::AppSettings& settings, const platform::Folders& folders)
{
    auto folder = library::active_save_dir(save_fields(settings), folders);
    if (!folder)
        return std::unexpected(folder.error());
    std::error_code error;
    std::filesystem::create_directories(*folder, error);
    if (error)
        return std::unexpected(fmt::format("create {}: {}", folder->string(), error.message()));
    return *folder;
}

std::expected<SavedCapture, std::string> save_capture_image(
    const SaveContext& context, const RgbaImage& image, const std::optional<std::string>& preferred_name)
{
    settings::AppSettings settings = context.settings ? context.settings() : settings::AppSettings {};
    if (!context.folders)
        return std::unexpected(std::string("no save folder is known"));
    auto folder = ready_save_folder(settings, *context.folders);
    if (!folder)
        return std::unexpected(folder.error());
    std::tm local = local_time_of(context.clock);

    CaptureExtension extension = capture_file_extension(settings.image_format, image.width, image.height);
    if (extension.webp_too_large) {
        std::string line = fmt::format("[save] webp limit exceeded ({}x{}) -> jpg", image.width, image.height);
        if (context.error_line)
            context.error_line(line);
        else
            std::fprintf(stderr, "%s\n", line.c_str());
    }

    NameCandidates pattern
        = pattern_names(*folder, extension.extension, settings.file_name_pattern, local);
    NameCandidates candidates = pattern;
    std::optional<std::string> stem = preferred_name;
    if (!stem && context.media_name && settings.smart_rename_enabled)
        stem = context.media_name(settings);
    if (stem)
        candidates = chain_names(media_names(*stem, extension.extension, local), std::move(pattern));

    // Encoded before a name is claimed, so a failing encoder leaves nothing.
    auto encoded = encode_capture(image, format_for_extension(extension.format));
    if (!encoded)
        return std::unexpected(encoded.error());
    auto claimed = claim_capture_file(*folder, candidates,
        std::string_view(reinterpret_cast<const char*>(encoded->data()), encoded->size()));
    if (!claimed)
        return std::unexpected(claimed.error());

    if (context.bump_library_rev)
        context.bump_library_rev();
    if (context.index_file)
        context.index_file(json::to_valid_utf8(claimed->path.string()));
    return SavedCapture { claimed->path, claimed->from_media };
}

}
