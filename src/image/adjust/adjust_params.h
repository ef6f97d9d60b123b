#pragma once

// The record of tone and colour adjustments the editor's Adjust panel and the
// batch options send: 30 snake_case keys, every one optional, decoded
// strictly (integers only where numbers go, booleans only where switches go,
// a key given twice refused).

#include "json/value.h"

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

namespace orvane::image {

// X(member, type, default); the key is the member name. The command table reads
// this list for the pages' types.
#define ORVANE_ADJUST_PARAMS_FIELDS(X)                                                                       \
    X(brightness, std::int32_t, 0)                                                                           \
    X(contrast, std::int32_t, 0)                                                                             \
    X(saturation, std::int32_t, 0)                                                                           \
    X(vibrance, std::int32_t, 0)                                                                             \
    X(temperature, std::int32_t, 0)                                                                          \
    X(tint, std::int32_t, 0)                                                                                 \
    X(shadows, std::int32_t, 0)                                                                              \
    X(highlights, std::int32_t, 0)                                                                           \
    X(shadows_range, std::int32_t, 50)                                                                       \
    X(highlights_range, std::int32_t, 50)                                                                    \
    X(clarity, std::int32_t, 0)                                                                              \
    X(sharpen, std::int32_t, 0)                                                                              \
    X(invert, bool, false)                                                                                   \
    X(auto_contrast, bool, false)                                                                            \
    X(auto_level, bool, false)                                                                               \
    X(auto_color, bool, false)                                                                               \
    X(hdr_enabled, bool, false)                                                                              \
    X(hdr, std::int32_t, 0)                                                                                  \
    X(hdr_vibrance, std::int32_t, 0)                                                                         \
    X(exposure, std::int32_t, 0)                                                                             \
    X(gamma, std::int32_t, 0)                                                                                \
    X(blacks, std::int32_t, 0)                                                                               \
    X(whites, std::int32_t, 0)                                                                               \
    X(hue, std::int32_t, 0)                                                                                  \
    X(balance_cr, std::int32_t, 0)                                                                           \
    X(balance_mg, std::int32_t, 0)                                                                           \
    X(balance_yb, std::int32_t, 0)                                                                           \
    X(dodge, std::int32_t, 0)                                                                                \
    X(burn, std::int32_t, 0)                                                                                 \
    X(vivid, std::int32_t, 0)

struct AdjustParams {
#define ORVANE_DECLARE_ADJUST(member, type, fallback) type member = fallback;
    ORVANE_ADJUST_PARAMS_FIELDS(ORVANE_DECLARE_ADJUST)
#undef ORVANE_DECLARE_ADJUST

    // True when applying the record changes nothing: every value 0 or false,
    // except that the two ranges never count and `hdr`/`hdr_vibrance` count
    // only while `hdr_enabled` is on. By value only: a value the engine would
    // ignore anyway (sharpen -5) still makes the record not an identity.
    bool is_identity() const;

    bool operator==(const AdjustParams&) const = default;
};

// Decodes a parsed value. Members are checked in ascending byte order of
// their keys, so the first wrong one in that order is reported; unknown keys
// are ignored. Errors: "invalid type: <kind>, expected struct AdjustParams"
// for a non-object, "... expected i32" / "... expected a boolean" for a wrong
// member, "invalid value: integer `N`, expected i32" out of range. A parsed
// value cannot show a repeated key (the value model keeps one); the text
// decoder below can.
std::expected<AdjustParams, std::string> adjust_params_from_value(const json::Value& value);

// Decodes a JSON text; a key given twice fails with "duplicate field `key`"
// even when both values agree.
std::expected<AdjustParams, std::string> adjust_params_from_text(std::string_view text);

// The record as a JSON object text with every key, for logs and tests.
std::string adjust_params_to_json(const AdjustParams& params);

}
