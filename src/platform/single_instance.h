#pragma once

// One running instance per user. The first start becomes the primary
// instance and listens; a later start hands its argument list and working
// directory to it and ends. Only peers of the same user are heard.

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace orvane::platform {

struct SecondStart {
    std::vector<std::string> args; // the full list, program path first
    std::string working_directory;

    bool operator==(const SecondStart&) const = default;
};

enum class InstanceRole {
    none,
    primary, // this process is the one instance; second starts reach `on_second_start`
    handed_over, // another instance runs and has received this start
};

using SecondStartHandler = std::function<void(SecondStart)>;

class SingleInstance {
public:
    virtual ~SingleInstance() = default;

    // Becomes the primary instance, or hands `self` to the running one and
    // waits until it acknowledged (at most `bound`). As primary,
    // `on_second_start` runs on the service's own listener thread for every
    // later start, one at a time. Fails when the folder is unusable or the
    // running instance does not answer within the bound. Call once.
    // The lock and the socket are kept in `folder`, which must exist and be
    // private to the user.
    virtual std::expected<InstanceRole, std::string> acquire(const std::filesystem::path& folder,
        const SecondStart& self, SecondStartHandler on_second_start,
        std::chrono::milliseconds bound = std::chrono::seconds(5))
        = 0;
};

// The user this process runs as (its effective user id).
std::uint32_t current_user();

// Keeps "<name>.lock" and "<name>.sock" in the folder given to `acquire`. As
// primary it hears only peers the kernel says run as `user`, whatever the
// socket file's mode lets connect (root passes any mode).
std::unique_ptr<SingleInstance> make_linux_single_instance(std::string name, std::uint32_t user = current_user());

}
