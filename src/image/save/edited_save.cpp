#include "image/save/edited_save.h"

#include "base/text_helpers.h"
#include "image/decode/image_decode.h"
#include "image/save/animation_probe.h"
#include "image/save/edits_store.h"
#include "image/save/file_writes.h"
#include "image/save/still_encoding.h"
#include "library/face.h"
#include "pixels/base64.h"

#include <fmt/format.h>

namespace orvane::image::save {

namespace {

    constexpr std::string_view png_url_prefix = "data:image/png;base64,";
    constexpr std::string_view failed = "save edited image: ";
    constexpr std::uint64_t free_name_last = 99'999;
    constexpr std::uint64_t copy_name_last = 9'999;

    using Bytes = std::vector<std::uint8_t>;
    using Answer = std::expected<std::string, std::string>;

    std::string_view as_text(const Bytes& bytes)
    {
        return { reinterpret_cast<const char*>(bytes.data()), bytes.size() };
    }

    std::string stem_of(const fs::path& path)
    {
        auto stem = library::path_stem(path);
        return stem.empty() ? std::string("image") : stem;
    }

    std::string extension_of(const fs::path& path) { return library::path_extension(path).value_or(""); }

    // Where a new file of the overwrite family goes, and the names it may take.
    struct NewName {
        fs::path folder;
        pixels::NameCandidates names;
        std::string extension; // decides the encoding
    };

    // The copy beside `target`: "<stem>_edited", then "<stem>_edited (1)" to
    // "(9999)", with the target's extension.
    NewName copy_names(const fs::path& target)
    {
        std::string extension = extension_of(target);
        return { target.parent_path(), numbered_names(stem_of(target) + "_edited", extension, true, copy_name_last),
            extension };
    }

    // "<stem> (<n>).<ext>" beside an existing `target`, without bound.
    NewName dedupe_names(const fs::path& target)
    {
        std::string extension = extension_of(target);
        return { target.parent_path(), numbered_names(stem_of(target), extension, false, std::nullopt), extension };
    }

    std::expected<fs::path, std::string> claim(const NewName& name, std::string_view bytes)
    {
        auto written = write_new_file(name.folder, name.names, bytes);
        if (!written)
            return std::unexpected(std::string(failed) + written.error());
        return written;
    }

    // A target the page may write at: a library or board file, a file the
    // editor opened from outside with its token (its own or a drop's), or a
    // copy this process wrote.
    bool admitted(const EditedSaveServices& services, const fs::path& path, const std::optional<std::string>& token)
    {
        if (services.copies && services.copies->holds(path))
            return true;
        if (token && services.openings && services.openings->admits(path, *token))
            return true;
        return services.in_library && services.in_library(path, token);
    }

    std::expected<DecodedImage, std::string> check_decodes(const Bytes& png)
    {
        return decode_image_bytes(png);
    }

    bool resolves(const fs::path& path)
    {
        std::error_code error;
        return !fs::canonical(path, error).empty() && !error;
    }

    // Thumbnail always; revision and index for a non-copy inside the library
    // or when that cannot be told.
    void follow_up(const EditedSaveServices& services, const fs::path& written, bool as_copy)
    {
        std::string text = library::path_text(written);
        if (services.refresh_thumbnail)
            services.refresh_thumbnail(text);
        if (as_copy)
            return;
        bool inside = true;
        if (services.active_save_dir) {
            if (auto folder = services.active_save_dir()) {
                if (resolves(*folder) && resolves(written))
                    inside = library::lies_within(written, *folder);
            }
        }
        if (!inside)
            return;
        if (services.bump_library_rev)
            services.bump_library_rev();
        if (services.index_file)
            services.index_file(text);
    }

    // The re-encoding a non-PNG target needs, or the page's bytes.
    std::expected<Bytes, std::string> bytes_for(std::string_view lower_extension, const Bytes& png, const DecodedImage& image)
    {
        pixels::ImageFormat format
            = lower_extension.empty() ? pixels::ImageFormat::png : pixels::still_format_for(lower_extension);
        if (format == pixels::ImageFormat::png)
            return png;
        auto encoded = encode_still(image, format, lower_extension);
        if (!encoded)
            return std::unexpected(std::string(failed) + encoded.error());
        return std::move(*encoded);
    }

    std::expected<fs::path, std::string> replace_followed(const EditedSaveServices& services,
        const EditedSaveRequest& request, const fs::path& target, std::string_view bytes, bool remember)
    {
        auto before = file_signature(target);
        if (auto replaced = replace_file(target, bytes); !replaced)
            return std::unexpected(replaced.error());
        if (remember)
            services.copies->remember(target);
        if (services.replaced)
            services.replaced(*request.overwrite_path, before);
        return target;
    }

    std::expected<fs::path, std::string> save_over(const EditedSaveServices& services, const EditedSaveRequest& request,
        const fs::path& requested, const Bytes& png)
    {
        if (!admitted(services, requested, request.open_token))
            return std::unexpected(fmt::format(
                "{}the editor did not open this file and it is not in the library: {}", failed, library::path_text(requested)));
        EntryKind requested_kind = entry_kind(requested);
        if (requested_kind == EntryKind::link || requested_kind == EntryKind::folder || requested_kind == EntryKind::other)
            return std::unexpected(fmt::format("{}not a regular file: {}", failed, library::path_text(requested)));

        auto image = check_decodes(png);
        if (!image)
            return std::unexpected("decode edited image: " + image.error());

        std::optional<NewName> fresh;
        fs::path target = requested;
        if (request.as_copy)
            fresh = copy_names(requested);
        else if (request.dedupe_if_exists && requested_kind != EntryKind::none)
            fresh = dedupe_names(requested);

        if (request.animated_copy && !fresh) {
            EditedCopies& copies = *services.copies;
            if (!copies.unchanged(target))
                return free_edited_name(copies, target, as_text(png), true);
            return replace_followed(services, request, target, as_text(png), true);
        }

        std::string extension = base::ascii_lower(fresh ? fresh->extension : extension_of(target));
        if (extension == "jxl") {
            // No JPEG XL writer: the PNG goes beside the source, which stays.
            fs::path png_target = target;
            png_target.replace_extension(".png");
            return free_edited_name(*services.copies, png_target, as_text(png), false);
        }
        if (!fresh && (extension == "gif" || extension == "webp")
            && may_replace_with_still(target) == StillReplace::protect)
            return free_edited_name(*services.copies, target, as_text(png), false);

        auto bytes = bytes_for(extension, png, *image);
        if (!bytes)
            return std::unexpected(bytes.error());
        if (fresh) {
            auto claimed = claim(*fresh, as_text(*bytes));
            // A later save over the copy is a save over our own file.
            if (claimed)
                services.copies->remember(*claimed);
            return claimed;
        }
        auto replaced = replace_followed(services, request, target, as_text(*bytes), false);
        if (!replaced && !extension.empty() && extension != "png")
            return std::unexpected(std::string(failed) + replaced.error());
        return replaced;
    }

    Answer save_as_new_capture(const EditedSaveServices& services, const EditedSaveRequest& request, const Bytes& png)
    {
        auto image = check_decodes(png);
        if (!image)
            return std::unexpected(image.error());
        if (!services.save_as_capture)
            return std::unexpected(std::string("save edited image: captures cannot be saved here"));
        auto saved = services.save_as_capture(to_rgba8(*image), request.source_path);
        if (!saved)
            return std::unexpected(saved.error());
        std::string text = library::path_text(*saved);
        if (services.refresh_thumbnail)
            services.refresh_thumbnail(text);
        return text;
    }

    Answer save_as_new_file(const EditedSaveServices& services, const Bytes& png)
    {
        if (!services.active_save_dir)
            return std::unexpected(std::string("save edited image: no save folder is known"));
        auto folder = services.active_save_dir();
        if (!folder)
            return std::unexpected(folder.error());
        if (auto created = ensure_folder(*folder); !created)
            return std::unexpected(created.error());
        // Undecodable bytes would become a ".png" nobody can open.
        if (auto image = check_decodes(png); !image)
            return std::unexpected("decode edited image: " + image.error());
        std::string pattern = services.file_name_pattern ? services.file_name_pattern() : std::string();
        if (pattern.empty())
            pattern = "%Y-%m-%d_%H-%M-%S";
        std::tm local = services.local_time ? services.local_time() : std::tm {};
        auto claimed = library::claim_capture_file(
            *folder, library::pattern_names(*folder, "png", pattern + "_edited", local), as_text(png));
        if (!claimed)
            return std::unexpected(claimed.error());
        return announce_new_file({ services.refresh_thumbnail, services.bump_library_rev, services.index_file }, claimed->path);
    }

}

std::string strip_numbering(std::string stem)
{
    auto open = stem.rfind(" (");
    if (open == std::string::npos)
        return stem;
    std::string_view rest = std::string_view(stem).substr(open + 2);
    if (rest.size() < 2 || rest.back() != ')')
        return stem;
    rest.remove_suffix(1);
    for (char c : rest)
        if (c < '0' || c > '9')
            return stem;
    stem.resize(open);
    return stem;
}

std::expected<fs::path, std::string> free_edited_name(
    EditedCopies& copies, const fs::path& target, std::string_view png, bool strip)
{
    std::string stem = stem_of(target);
    if (strip)
        stem = strip_numbering(std::move(stem));
    auto claimed = write_new_file(target.parent_path(), numbered_names(stem, "png", true, free_name_last), png);
    if (!claimed) {
        if (claimed.error().ends_with(": no free file name"))
            return std::unexpected(std::string(failed) + "no free file name");
        return std::unexpected(std::string(failed) + claimed.error());
    }
    copies.remember(*claimed);
    return claimed;
}

std::expected<std::string, std::string> save_edited_image(const EditedSaveServices& services, const EditedSaveRequest& request)
{
    std::string_view payload = request.base64_png;
    if (payload.starts_with(png_url_prefix))
        payload.remove_prefix(png_url_prefix.size());
    auto png = pixels::decode_base64(payload);
    if (!png)
        return std::unexpected("base64 decode error: " + png.error());

    if (request.overwrite_path && !request.overwrite_path->empty()) {
        if (!services.copies)
            return std::unexpected(std::string("save edited image: no copy register"));
        auto written = save_over(services, request, fs::path(*request.overwrite_path), *png);
        if (!written)
            return std::unexpected(written.error());
        follow_up(services, *written, request.as_copy);
        return library::path_text(*written);
    }
    if (request.as_new_capture)
        return save_as_new_capture(services, request, *png);
    return save_as_new_file(services, *png);
}

}
