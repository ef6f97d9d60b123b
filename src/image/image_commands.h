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

}
