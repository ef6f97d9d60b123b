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

// X(member, kind, default): kind is i32 or flag; the key is the member name.
#define ORVANE_ADJUST_PARAMS_FIELDS(X)                                                                       \
    X(brightness, i32, 0)                                                                                    \
    X(contrast, i32, 0)                                                                                      \
    X(saturation, i32, 0)                                                                                    \
    X(vibrance, i32, 0)                                                                                      \
    X(temperature, i32, 0)                                                                                   \
    X(tint, i32, 0)                                                                                          \
    X(shadows, i32, 0)                                                                                       \
    X(highlights, i32, 0)                                                                                    \
    X(shadows_range, i32, 50)                                                                                \
    X(highlights_range, i32, 50)                                                                             \
    X(clarity, i32, 0)                                                                                       \
    X(sharpen, i32, 0)                                                                                       \
    X(invert, flag, false)                                                                                   \
    X(auto_contrast, flag, false)                                                                            \
    X(auto_level, flag, false)                                                                               \
    X(auto_color, flag, false)                                                                               \
    X(hdr_enabled, flag, false)                                                                              \
    X(hdr, i32, 0)                                                                                           \
    X(hdr_vibrance, i32, 0)                                                                                  \
    X(exposure, i32, 0)                                                                                      \
    X(gamma, i32, 0)                                                                                         \
    X(blacks, i32, 0)                                                                                        \
    X(whites, i32, 0)                                                                                        \
    X(hue, i32, 0)                                                                                           \
    X(balance_cr, i32, 0)                                                                                    \
    X(balance_mg, i32, 0)                                                                                    \
    X(balance_yb, i32, 0)                                                                                    \
    X(dodge, i32, 0)                                                                                         \
    X(burn, i32, 0)                                                                                          \
    X(vivid, i32, 0)

namespace adjust_detail {
    using i32 = std::int32_t;
    using flag = bool;
}

struct AdjustParams {
#define ORVANE_DECLARE_ADJUST(member, kind, fallback) adjust_detail::kind member = fallback;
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
