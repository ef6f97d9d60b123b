#include "image/image_commands.h"

#include "commands/owner_9.generated.h"
#include "decode/face.h"
#include "image/adjust/adjust_engine.h"
#include "image/heal/heal.h"
#include "image/image_files.h"
#include "pixels/base64.h"
#include "pixels/still_encoders.h"

#include <algorithm>

namespace orvane::image {

namespace {

    // A page's picture: a data URL (or bare base64) of any format decoded.
    std::expected<decode::DecodedImage, std::string> decode_page_image(std::string_view image_url)
    {
        auto bytes = pixels::decode_data_url(image_url);
        if (!bytes)
            return std::unexpected(bytes.error());
        return decode::decode_image_bytes(*bytes);
    }

    // The sources and, unless it is left blank for the save folder's own, the
    // folder the results go to: a library folder or one the user chose. A
    // relative folder is never taken against the working folder.
    std::expected<void, std::string> admit_with_folder(const ImageServices& services,
        const std::vector<std::string>& paths, const std::string& folder,
        const std::optional<std::vector<std::string>>& tokens)
    {
        if (auto admitted = services.admit_paths(paths, tokens); !admitted)
            return admitted;
        if (is_blank(folder))
            return {};
        return services.admit_paths({ &folder, 1 }, tokens);
    }

    std::expected<std::string, std::string> png_data_url(const pixels::RgbaImage& image)
    {
        auto encoded = pixels::encode_png(image);
        if (!encoded)
            return std::unexpected(encoded.error());
        return pixels::data_url("image/png", *encoded);
    }

}

std::expected<std::string, std::string> adjust_image(std::string_view image_url, const AdjustParams& params)
{
    auto decoded = decode_page_image(image_url);
    if (!decoded)
        return std::unexpected(decoded.error());
    return png_data_url(apply_adjustments(*decoded, params));
}

std::expected<EditorPicture, std::string> editor_picture(const std::filesystem::path& path)
{
    auto decoded = decode::decode_image_any(path);
    if (!decoded)
        return std::unexpected(decoded.error());
    auto url = png_data_url(decode::to_rgba8(*decoded));
    if (!url)
        return std::unexpected(url.error());
    return EditorPicture { std::move(*url), decoded->width, decoded->height };
}

std::expected<EditorPicture, std::string> crop_rotate_image(
    std::string_view image_url, const CropOpts& crop, double rotate, const std::string& rotate_bg, bool keep_size)
{
    auto decoded = decode_page_image(image_url);
    if (!decoded)
        return std::unexpected(decoded.error());
    BatchOpts opts;
    opts.crop = crop;
    opts.rotate = float(rotate);
    opts.rotate_bg = rotate_bg;
    opts.adjust = no_adjustment();
    BatchOpts unturned = opts;
    unturned.rotate = 0;
    pixels::ImageSize before = batch_edit_size(decoded->width, decoded->height, unturned);
    decode::DecodedImage turned = apply_batch_ops(std::move(*decoded), opts, 1.0);
    if (keep_size && (turned.width > before.width || turned.height > before.height)) {
        std::uint32_t width = std::min(turned.width, before.width);
        std::uint32_t height = std::min(turned.height, before.height);
        turned = decode::crop_image(
            turned, (turned.width - width) / 2, (turned.height - height) / 2, width, height);
    }
    auto url = png_data_url(decode::to_rgba8(turned));
    if (!url)
        return std::unexpected(url.error());
    return EditorPicture { std::move(*url), turned.width, turned.height };
}

void fill_image_commands(commands::ModuleFill& fill, const platform::ImageCodec& codec, ImageState& state)
{
    using commands::Result;
    // The editor's operations decode its picture, work on copies and
    // encode the result: each takes its turn in the pixel budget.
    ORVANE_BODY(fill, heal_image) = [&state](commands::HealImageArgs&& args) -> Result<std::string> {
        auto hold = state.services.reserve_page_picture(
            args.base64_png, 2 * decode::k_whole_decode_bytes_per_pixel);
        if (!hold)
            return std::unexpected(hold.error());
        return heal::heal_image(args.base64_png, args.mask_png, args.mode, args.feather);
    };
    ORVANE_BODY(fill, adjust_image) = [&state](commands::AdjustImageArgs&& args) -> Result<std::string> {
        auto hold = state.services.reserve_page_picture(
            args.base64_png, 2 * decode::k_whole_decode_bytes_per_pixel);
        if (!hold)
            return std::unexpected(hold.error());
        return adjust_image(args.base64_png, args.params);
    };
    ORVANE_BODY(fill, crop_rotate_image)
        = [&state](commands::CropRotateImageArgs&& args) -> Result<commands::EditorImage> {
        auto hold = state.services.reserve_page_picture(
            args.base64_png, 2 * decode::k_whole_decode_bytes_per_pixel);
        if (!hold)
            return std::unexpected(hold.error());
        auto picture = crop_rotate_image(args.base64_png, args.crop, args.rotate, args.rotate_bg, args.keep_size.value_or(false));
        if (!picture)
            return std::unexpected(picture.error());
        return commands::EditorImage { std::move(picture->url), picture->width, picture->height };
    };
    ORVANE_BODY(fill, combine_preview)
        = [&state](commands::CombinePreviewArgs&& args) -> Result<commands::CombinePreview> {
        if (auto admitted = state.services.admit_paths(args.paths, args.tokens); !admitted)
            return std::unexpected(std::move(admitted.error()));
        auto preview = combine_preview(state.services, state.combine_cache, args.paths, args.opts, args.preview_max);
        if (!preview)
            return std::unexpected(preview.error());
        return commands::CombinePreview { std::move(preview->url), preview->width, preview->height };
    };
    ORVANE_BODY(fill, combine_save) = [&state](commands::CombineSaveArgs&& args) -> Result<std::string> {
        if (auto admitted = admit_with_folder(state.services, args.paths, args.dest_dir, args.tokens); !admitted)
            return std::unexpected(std::move(admitted.error()));
        return combine_save(state.services, args.paths, args.opts, args.dest_dir, args.format, args.jpeg_quality);
    };
    ORVANE_BODY(fill, batch_process) = [&state](commands::BatchProcessArgs&& args) -> Result<commands::BatchResult> {
        if (auto admitted = admit_with_folder(state.services, args.paths, args.opts.dest_dir, args.tokens); !admitted)
            return std::unexpected(std::move(admitted.error()));
        auto run = batch_process(state.services, args.paths, args.opts);
        if (!run)
            return std::unexpected(run.error());
        return commands::BatchResult { run->ok, std::move(run->errors), std::move(run->out_dir) };
    };
    ORVANE_BODY(fill, batch_preview) = [&state](commands::BatchPreviewArgs&& args) -> Result<commands::BatchPreview> {
        std::optional<std::vector<std::string>> tokens;
        if (args.token)
            tokens.emplace(1, *args.token);
        if (auto admitted = state.services.admit_paths({ &args.path, 1 }, tokens); !admitted)
            return std::unexpected(std::move(admitted.error()));
        auto preview = batch_preview(
            state.services, state.batch_cache, args.path, args.opts, args.max_size, args.original.value_or(false));
        if (!preview)
            return std::unexpected(preview.error());
        return commands::BatchPreview { std::move(preview->url), preview->src_w, preview->src_h, preview->out_w,
            preview->out_h, preview->edit_w, preview->edit_h };
    };
}

}
