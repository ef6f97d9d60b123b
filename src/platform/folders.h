#pragma once

#include "platform/environment.h"

#include <expected>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

namespace orvane::platform {

// The per-user folders the system keeps its files in. Paths follow the XDG base
// directory rules read through the given environment, so tests point HOME and
// the XDG variables at a scratch folder. Every member is callable from any
// thread; only `temporary` touches the file system.
class Folders {
public:
    virtual ~Folders() = default;

    // `$XDG_DATA_HOME/<identifier>`, by default `~/.local/share/<identifier>`.
    // Not created. Fails only when no home folder can be found.
    virtual std::expected<std::filesystem::path, std::string> local_data() const = 0;
    // `$XDG_CONFIG_HOME/<identifier>`, by default `~/.config/<identifier>`.
    virtual std::expected<std::filesystem::path, std::string> roaming_data() const = 0;
    // `${TMPDIR:-/tmp}/orvane-<uid>`: created 0700 when missing; fails when it
    // exists but is not a real folder owned by this user (a planted link or
    // someone else's folder), so nothing of ours lands in a shared place.
    virtual std::expected<std::filesystem::path, std::string> temporary() const = 0;
    // The XDG pictures folder from `user-dirs.dirs`, else `~/Pictures`. Not created.
    virtual std::expected<std::filesystem::path, std::string> pictures() const = 0;
    // The running executable (through /proc/self/exe).
    virtual std::expected<std::filesystem::path, std::string> executable() const = 0;
};

// `environment` must outlive the result.
std::unique_ptr<Folders> make_linux_folders(const Environment& environment, std::string identifier);

}
