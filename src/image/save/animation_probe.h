#pragma once

// Whether an existing GIF or WebP may be replaced by the editor's still
// picture. An animation never is: its frames would be lost, so the still goes
// beside it. Neither is a file that cannot be read or decoded, since writing
// over what we cannot read may destroy what the user still needs. Any thread;
// reads the file, and decodes at most up to its second frame.

#include <filesystem>

namespace orvane::image::save {

enum class StillReplace {
    none,
    allowed, // nothing there, or a single good frame / a still that decodes
    protect, // animated, unreadable, undecodable or of an undeterminable format
};

StillReplace may_replace_with_still(const std::filesystem::path& target);

}
