#pragma once

// Helpers shared by the settings tests.

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

namespace orvane::settings::testing {

// Clears the locale variables for one scope (so the default language is
// "en"), then puts them back.
class LocaleEnvironment {
public:
    static constexpr const char* names[] = { "LANGUAGE", "LC_ALL", "LC_MESSAGES", "LC_CTYPE", "LANG" };

    LocaleEnvironment()
    {
        for (const char* name : names) {
            const char* value = std::getenv(name);
            m_saved.push_back(value ? std::optional<std::string>(value) : std::nullopt);
            unsetenv(name);
        }
    }
    ~LocaleEnvironment()
    {
        for (std::size_t i = 0; i < std::size(names); ++i) {
            if (m_saved[i])
                setenv(names[i], m_saved[i]->c_str(), 1);
            else
                unsetenv(names[i]);
        }
    }
    LocaleEnvironment(const LocaleEnvironment&) = delete;
    LocaleEnvironment& operator=(const LocaleEnvironment&) = delete;

private:
    std::vector<std::optional<std::string>> m_saved;
};

inline std::string read_file(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

inline void write_file(const std::filesystem::path& path, std::string_view text)
{
    std::ofstream(path, std::ios::binary) << text;
}

inline std::filesystem::path fixture(const std::string& name)
{
    return std::filesystem::path(ORVANE_FIXTURES_DIR) / "settings" / name;
}

}
