#pragma once

// The sentence a user sees when a video cannot be opened, made from the
// technical error of the failed probe: file not found, in use by another
// app, no permission, a format this computer cannot open, a damaged file,
// or a plain "could not be opened".

#include <string>
#include <string_view>

namespace orvane::video {

// `regular_file`: the path names an existing regular file (a missing path or
// a folder gives the not-found text whatever the error says). Otherwise the
// last "0x" followed by exactly eight hexadecimal digits in `error` is the
// code that decides; without one, the plain text.
std::string video_open_error_text(std::string_view error, bool regular_file, bool english);

}
