#pragma once

// The bodies of the heal, adjust, combine and batch commands, over the state
// the image module manages. Every body runs on a worker of the pool.

#include "commands/module.h"
#include "image/batch/batch.h"
#include "image/combine/combine.h"
#include "image/image_services.h"
#include "platform/image_codec.h"

namespace orvane::image {

struct ImageState {
    explicit ImageState(ImageServices s)
        : services(std::move(s))
    {
    }
    ImageServices services;
    CombinePreviewCache combine_cache;
    BatchPreviewCache batch_cache;
};

// `codec` and `state` outlive the bodies.
void fill_image_commands(commands::ModuleFill& fill, const platform::ImageCodec& codec, ImageState& state);

// "data:image/png;base64,…" of the adjusted image; the base64, decoder or
// encoder text on failure.
std::expected<std::string, std::string> adjust_image(std::string_view image_url, const AdjustParams& params);

// The editor's picture of a file: decoded whole by the program's own
// decoders (so every format it reads opens, turned by its orientation), as a
// PNG data URL with the size shown. The decoder's or encoder's text on failure.
struct EditorPicture {
    std::string url;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};
std::expected<EditorPicture, std::string> editor_picture(const std::filesystem::path& path);

// The editor's crop and rotation, the batch's own: the crop's margins, then a
// turn by `rotate` degrees clockwise onto `rotate_bg` ("transparent", "white",
// "black"). With `keep_size` the turned picture is cut back, about its centre,
// to the size it had before the turn. The picture as a PNG data URL with its
// size, or the base64, decoder or encoder text.
std::expected<EditorPicture, std::string> crop_rotate_image(
    std::string_view image_url, const CropOpts& crop, double rotate, const std::string& rotate_bg, bool keep_size);

}
