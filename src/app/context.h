#pragma once

// The application context: the built-in configuration with everything the
// shell needs before any window exists, built once at start on a thread with
// a large stack and then owned by the shell, read-only.

#include "config/app_config.h"
#include "config/capabilities.h"
#include "shell/assets.h"

#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <span>
#include <string>

namespace orvane::app {

inline constexpr int k_default_icon_size = 16;

struct ApplicationContext {
    config::ApplicationConfig config;
    shell::AssetTable assets;
    // 16 x 16 RGBA, 8 bits a channel, transparent corners; read-only data of
    // the program, shown by every window that sets no icon of its own.
    std::span<const std::uint8_t> default_window_icon;
    config::PackageInfo package;
    // Which service commands each window may call, and the opener's scope.
    config::PermissionTables permissions;
};

// Builds the context from the built-in configuration and `assets`. Throws
// std::runtime_error when a built-in value or capability document does not
// parse (a defect of the build). Called once per process, on the context creation thread.
ApplicationContext generated_context(shell::AssetTable assets);

// The stack the context is built on.
inline constexpr std::size_t k_context_stack_bytes = 8 * 1024 * 1024;

enum class ContextFailure {
    none,
    thread_not_created, // the thread with the large stack could not be started
    build_failed, // the builder threw; the panic log has the entry
};

// Runs `build` on a new thread with a stack of `stack_bytes`, waits for it
// without a bound and hands its result over. An exception escaping `build`
// is written to the panic log on that thread and reported as build_failed.
std::expected<ApplicationContext, ContextFailure> context_creation_thread(
    std::function<ApplicationContext()> build, std::size_t stack_bytes = k_context_stack_bytes);

}
