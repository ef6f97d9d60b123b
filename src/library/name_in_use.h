#pragma once

// The one check of whether a name a library writer picks is in use
// elsewhere than in its folder (the sync keeps an old version of a file
// under it): filled by the subsystem that keeps such names, from its module.

#include "library/hook_slot.h"

#include <filesystem>
#include <string_view>

namespace orvane::library {

class NameInUseSlot : public HookSlot<bool(const std::filesystem::path& folder, std::string_view file_name)> {
public:
    // False while no check is filled. Any thread.
    bool operator()(const std::filesystem::path& folder, std::string_view file_name) const
    {
        auto check = get();
        return check && (*check)(folder, file_name);
    }
};

}
