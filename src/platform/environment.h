#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace orvane::platform {

// The process environment as the rest of the system reads it. Tests hand in a
// fixed table instead, so nothing needs to change the real environment.
class Environment {
public:
    virtual ~Environment() = default;

    // The variable's value, or nothing when it is unset. An empty value is a
    // value. Callable from any thread; never blocks.
    virtual std::optional<std::string> get(std::string_view name) const = 0;
};

// Reads the real process environment afresh on every call.
std::unique_ptr<Environment> make_linux_environment();

// One shared reader of the real environment for code that runs where no
// context can be handed in (log writers, hook procedures). Stateless.
const Environment& system_environment();

}
