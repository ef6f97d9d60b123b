#pragma once

// Fakes of the platform services, shared by every test suite.

#include "platform/clock.h"
#include "platform/environment.h"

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

}
