#include "image/image_commands.h"

#include "commands/owner_9.generated.h"
#include "image/adjust/adjust_engine.h"
#include "image/decode/image_decode.h"
#include "image/heal/heal.h"
#include "image/image_files.h"
#include "pixels/base64.h"
#include "pixels/still_encoders.h"

namespace orvane::image {

std::expected<std::string, std::string> adjust_image(std::string_view image_url, const AdjustParams& params)
{
    auto bytes = pixels::decode_data_url(image_url);
    if (!bytes)
        return std::unexpected(bytes.error());
    auto decoded = decode_image_bytes(*bytes);
    if (!decoded)
        return std::unexpected(decoded.error());
    auto encoded = pixels::encode_png(apply_adjustments(*decoded, params));
    if (!encoded)
        return std::unexpected(encoded.error());
    return pixels::data_url("image/png", *encoded);
}

void fill_image_commands(commands::ModuleFill& fill, const platform::ImageCodec& codec, ImageState& state)
{
    using commands::Result;
    ORVANE_BODY(fill, heal_image) = [&codec](commands::HealImageArgs&& args) -> Result<std::string> {
        return heal::heal_image(codec, args.base64_png, args.mask_png, args.mode, args.feather);
    };
    ORVANE_BODY(fill, adjust_image) = [](commands::AdjustImageArgs&& args) -> Result<std::string> {
        return adjust_image(args.base64_png, args.params);
    };
    ORVANE_BODY(fill, combine_preview)
        = [&state](commands::CombinePreviewArgs&& args) -> Result<commands::CombinePreview> {
        auto preview = combine_preview(state.services, state.combine_cache, args.paths, args.opts, args.preview_max);
        if (!preview)
            return std::unexpected(preview.error());
        return commands::CombinePreview { std::move(preview->url), preview->width, preview->height };
    };
    ORVANE_BODY(fill, combine_save) = [&state](commands::CombineSaveArgs&& args) -> Result<std::string> {
        return combine_save(state.services, args.paths, args.opts, args.dest_dir, args.format, args.jpeg_quality);
    };
    ORVANE_BODY(fill, batch_process) = [&state](commands::BatchProcessArgs&& args) -> Result<commands::BatchResult> {
        auto run = batch_process(state.services, args.paths, args.opts);
        if (!run)
            return std::unexpected(run.error());
        return commands::BatchResult { run->ok, std::move(run->errors), std::move(run->out_dir) };
    };
    ORVANE_BODY(fill, batch_preview) = [&state](commands::BatchPreviewArgs&& args) -> Result<commands::BatchPreview> {
        auto preview = batch_preview(
            state.services, state.batch_cache, args.path, args.opts, args.max_size, args.original.value_or(false));
        if (!preview)
            return std::unexpected(preview.error());
        return commands::BatchPreview { std::move(preview->url), preview->src_w, preview->src_h, preview->out_w,
            preview->out_h, preview->edit_w, preview->edit_h };
    };
}

}
