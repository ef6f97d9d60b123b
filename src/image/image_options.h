#pragma once

// The option records the Combine and Batch views send with their commands:
// `CombineOpts`, `BatchOpts` and its nested `CropOpts` (the nested
// adjustments are image/adjust/adjust_params.h). Decoded strictly: known keys
// are matched exactly, each must have its JSON type and range, unknown keys
// are ignored, and the first missing required key (in declaration order) is
// named. Pure functions; any thread.

#include "image/adjust/adjust_params.h"
#include "json/value.h"

#include <cstdint>
#include <expected>
#include <string>

namespace orvane::image {

// X(member, type, default, need); the key is the member name, and `need` says
// whether a decoded object must hold it (`required`) or may leave it to its
// default (`optional`). The command table reads these lists for the pages'
// types.
#define ORVANE_COMBINE_OPTS_FIELDS(X)                                                                        \
    X(direction, std::string, "", required)                                                                  \
    X(size_match, std::string, "", required)                                                                 \
    X(target, std::uint32_t, 0, optional)                                                                    \
    X(margin, std::uint32_t, 0, optional)                                                                    \
    X(spacing, std::uint32_t, 0, optional)                                                                   \
    X(overlap, std::uint32_t, 0, optional)                                                                   \
    X(overlap_top, std::string, "", optional)                                                                \
    X(roundness, std::uint32_t, 0, optional)                                                                 \
    X(bg, std::string, "", optional)                                                                         \
    X(bg_opacity, std::uint32_t, 0, optional)                                                                \
    X(tile_cols, std::uint32_t, 0, optional)

struct CombineOpts {
#define ORVANE_DECLARE_OPTION(member, type, fallback, need) type member = fallback;
    ORVANE_COMBINE_OPTS_FIELDS(ORVANE_DECLARE_OPTION)
    bool operator==(const CombineOpts&) const = default;
};

#define ORVANE_CROP_OPTS_FIELDS(X)                                                                           \
    X(enabled, bool, false, required)                                                                        \
    X(left, std::uint32_t, 0, required)                                                                      \
    X(top, std::uint32_t, 0, required)                                                                       \
    X(right, std::uint32_t, 0, required)                                                                     \
    X(bottom, std::uint32_t, 0, required)

struct CropOpts {
    ORVANE_CROP_OPTS_FIELDS(ORVANE_DECLARE_OPTION)
    bool operator==(const CropOpts&) const = default;
};

#define ORVANE_BATCH_OPTS_FIELDS(X)                                                                          \
    X(resize_enabled, bool, false, required)                                                                 \
    X(resize_mode, std::string, "", required)                                                                \
    X(long_edge, std::uint32_t, 0, required)                                                                 \
    X(percent, std::uint32_t, 0, required)                                                                   \
    X(width, std::uint32_t, 0, required)                                                                     \
    X(height, std::uint32_t, 0, required)                                                                    \
    X(keep_aspect, bool, false, required)                                                                    \
    X(rotate, float, 0, required)                                                                            \
    X(rotate_bg, std::string, "", optional)                                                                  \
    X(format, std::string, "", required)                                                                     \
    X(jpeg_quality, std::uint8_t, 0, required)                                                               \
    X(dest_dir, std::string, "", required)                                                                   \
    X(adjust, AdjustParams, no_adjustment(), optional)                                                       \
    X(crop, CropOpts, {}, optional)

// The adjustments of batch options without an `adjust` key: every value 0,
// the two ranges included (unlike an `adjust` object that lacks them).
AdjustParams no_adjustment();

struct BatchOpts {
    ORVANE_BATCH_OPTS_FIELDS(ORVANE_DECLARE_OPTION)
#undef ORVANE_DECLARE_OPTION
    bool operator==(const BatchOpts&) const = default;
};

// An object, or an array of 2 to 11 fields in declaration order. Errors name
// the record "struct CombineOpts" ("missing field `direction`", "invalid
// length 1, expected struct CombineOpts with 11 elements", ...).
std::expected<CombineOpts, std::string> combine_opts_from_value(const json::Value& value);
// Objects only.
std::expected<BatchOpts, std::string> batch_opts_from_value(const json::Value& value);
std::expected<CropOpts, std::string> crop_opts_from_value(const json::Value& value);

// Every key, in declaration order, for logs and tests.
std::string combine_opts_to_json(const CombineOpts& opts);
std::string batch_opts_to_json(const BatchOpts& opts);
std::string crop_opts_to_json(const CropOpts& opts);

}
