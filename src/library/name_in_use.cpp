#include "library/face.h"

#include <memory>
#include <mutex>

namespace orvane::library {

namespace {

    // The check is replaced whole under the lock and called outside it, so
    // a slow check holds up no one who sets another.
    struct NameInUseHook {
        std::mutex mutex;
        std::shared_ptr<const NameInUseCheck> check;
    };

    NameInUseHook& hook()
    {
        static NameInUseHook held;
        return held;
    }

}

void set_name_in_use_check(NameInUseCheck check)
{
    auto next = check ? std::make_shared<const NameInUseCheck>(std::move(check)) : nullptr;
    std::lock_guard lock(hook().mutex);
    hook().check = std::move(next);
}

bool name_in_use_elsewhere(const std::filesystem::path& folder, std::string_view file_name)
{
    std::shared_ptr<const NameInUseCheck> check;
    {
        std::lock_guard lock(hook().mutex);
        check = hook().check;
    }
    return check && (*check)(folder, file_name);
}

}
