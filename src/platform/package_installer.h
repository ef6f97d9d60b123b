#pragma once

// Hands a verified package to the system's package tool. Installing needs the
// administrator's consent, which the desktop's authentication agent asks for.

#include <expected>
#include <filesystem>
#include <memory>
#include <string>

namespace orvane::platform {

class PackageInstaller {
public:
    virtual ~PackageInstaller() = default;

    // Installs the package file at `package`, waiting until the package tool
    // ends. Fails, installing nothing, when this program does not run from an
    // installed package; fails with the tool's reason when it refuses or the
    // user declines. Blocking; minutes at most.
    virtual std::expected<void, std::string> install(const std::filesystem::path& package) = 0;
};

// Installs through `pkexec apt-get install` when the running executable
// belongs to the installed package `package_name`.
std::unique_ptr<PackageInstaller> make_linux_package_installer(std::string package_name);

}
