#pragma once

// The text of a failed GLib call, for the services built on GLib and GIO.

#include <glib.h>

#include <string>
#include <string_view>

namespace orvane::platform {

// The error's message, or `fallback` when the call failed without one (no
// bus, no answer); frees the error either way, so a caller writes
// `return std::unexpected(take_error(error, "..."))` and owns nothing after.
inline std::string take_error(GError* error, std::string_view fallback)
{
    std::string text = error && error->message ? error->message : std::string(fallback);
    if (error)
        g_error_free(error);
    return text;
}

}
