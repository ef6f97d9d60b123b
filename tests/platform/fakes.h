#pragma once

// Fakes of the platform services, shared by every test suite.

#include "platform/clock.h"
#include "platform/environment.h"
#include "platform/platform.h"

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <system_error>
#include <vector>

namespace orvane::testing {

class FakeEnvironment final : public platform::Environment {
public:
    FakeEnvironment() = default;
    FakeEnvironment(std::initializer_list<std::pair<const std::string, std::string>> values)
        : m_values(values)
    {
    }

    std::optional<std::string> get(std::string_view name) const override
    {
        auto found = m_values.find(std::string(name));
        if (found == m_values.end())
            return std::nullopt;
        return found->second;
    }

    void set(std::string name, std::string value) { m_values[std::move(name)] = std::move(value); }

private:
    std::map<std::string, std::string> m_values;
};

// Time stands still until a test or a sleep moves it; every sleep is recorded.
class FakeClock final : public platform::Clock {
public:
    std::chrono::system_clock::time_point wall_now() const override
    {
        std::lock_guard lock(m_mutex);
        return m_wall;
    }
    std::chrono::steady_clock::time_point monotonic_now() const override
    {
        std::lock_guard lock(m_mutex);
        return m_monotonic;
    }
    void sleep_for(std::chrono::milliseconds duration) override
    {
        std::lock_guard lock(m_mutex);
        m_sleeps.push_back(duration);
        m_monotonic += duration;
        m_wall += duration;
    }

    void set_wall(std::chrono::system_clock::time_point wall)
    {
        std::lock_guard lock(m_mutex);
        m_wall = wall;
    }
    void advance(std::chrono::milliseconds duration)
    {
        std::lock_guard lock(m_mutex);
        m_monotonic += duration;
        m_wall += duration;
    }
    std::vector<std::chrono::milliseconds> sleeps() const
    {
        std::lock_guard lock(m_mutex);
        return m_sleeps;
    }

private:
    mutable std::mutex m_mutex;
    std::chrono::system_clock::time_point m_wall { std::chrono::seconds(1'700'000'000) };
    std::chrono::steady_clock::time_point m_monotonic {};
    std::vector<std::chrono::milliseconds> m_sleeps;
};

// A fresh folder under the system temporary folder, removed with everything in it.
class ScratchFolder {
public:
    ScratchFolder()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "orvane-test-XXXXXX").string();
        if (!::mkdtemp(pattern.data()))
            throw std::system_error(errno, std::generic_category(), "mkdtemp");
        m_path = pattern;
    }
    ~ScratchFolder()
    {
        std::error_code ignored;
        std::filesystem::remove_all(m_path, ignored);
    }
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    const std::filesystem::path& path() const { return m_path; }

private:
    std::filesystem::path m_path;
};

// A platform whose folders all lie in a scratch folder (HOME, XDG_DATA_HOME,
// XDG_CONFIG_HOME and TMPDIR point into it), with a fake clock and the start
// entries of that configuration folder. The fakes
// stay reachable for the test to change.
class ScratchPlatform {
public:
    ScratchPlatform()
    {
        auto environment = std::make_unique<FakeEnvironment>();
        for (auto [name, below] : { std::pair { "HOME", "home" }, { "XDG_DATA_HOME", "home/.local/share" },
                 { "XDG_CONFIG_HOME", "home/.config" }, { "TMPDIR", "tmp" } }) {
            std::filesystem::create_directories(m_root.path() / below);
            environment->set(name, (m_root.path() / below).string());
        }
        auto clock = std::make_unique<FakeClock>();
        m_environment = environment.get();
        m_clock = clock.get();
        m_platform.environment = std::move(environment);
        m_platform.clock = std::move(clock);
        m_platform.folders = platform::make_linux_folders(
            *m_platform.environment, std::string(platform::application_identifier));
        m_platform.start_entries = platform::make_linux_start_entries(m_root.path() / "home/.config");
    }

    const std::filesystem::path& root() const { return m_root.path(); }
    platform::Platform& platform() { return m_platform; }
    FakeEnvironment& environment() { return *m_environment; }
    FakeClock& clock() { return *m_clock; }

private:
    ScratchFolder m_root;
    platform::Platform m_platform;
    FakeEnvironment* m_environment = nullptr;
    FakeClock* m_clock = nullptr;
};

}
