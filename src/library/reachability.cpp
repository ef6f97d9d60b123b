#include "library/reachability.h"

#include "base/threads.h"
#include "settings/face.h"

#include <sys/stat.h>

#include <algorithm>
#include <future>
#include <memory>

namespace orvane::library {

std::chrono::milliseconds probe_limit(std::optional<std::uint64_t> timeout_ms)
{
    if (!timeout_ms)
        return std::chrono::milliseconds(400);
    return std::chrono::milliseconds(std::clamp<std::uint64_t>(*timeout_ms, 50, 3000));
}

bool path_reachable_quick(const std::string& path, std::chrono::milliseconds limit)
{
    if (settings::trim_space(path).empty())
        return false;
    auto answer = std::make_shared<std::promise<bool>>();
    auto future = answer->get_future();
    auto started = base::spawn_named("ov-path-probe", [path, answer] {
        struct stat info {};
        answer->set_value(::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode));
    });
    if (!started)
        return false;
    if (future.wait_for(limit) != std::future_status::ready)
        return false;
    return future.get();
}

}
