#include "shell/handed_paths.h"

#include "shell/test_transport.h"

#include <algorithm>

namespace orvane::shell {

namespace fs = std::filesystem;

namespace {

    // Links resolved as far as the path exists; the rest as given.
    fs::path resolved(const fs::path& path)
    {
        std::error_code error;
        auto canonical = fs::weakly_canonical(path, error);
        return error ? path.lexically_normal() : canonical;
    }

}

bool path_is_within(const fs::path& inner, const fs::path& folder)
{
    auto i = inner.begin();
    for (auto f = folder.begin(); f != folder.end(); ++f, ++i) {
        if (f->empty())
            continue; // a trailing separator
        if (i == inner.end() || *f != *i)
            return false;
    }
    return true;
}

std::string HandedPaths::grant(std::span<const std::string> paths)
{
    Grant grant;
    for (const auto& text : paths) {
        fs::path path { text };
        if (!path.is_absolute())
            continue;
        std::error_code error;
        bool const folder = fs::is_directory(path, error);
        (folder ? grant.folders : grant.files).push_back(resolved(path));
    }
    return insert(std::move(grant));
}

std::string HandedPaths::grant_save_target(const std::string& path)
{
    Grant grant;
    if (fs::path(path).is_absolute())
        grant.files.push_back(resolved(path));
    grant.save_target = true;
    return insert(std::move(grant));
}

bool HandedPaths::admits_save_target(std::string_view token, const fs::path& path) const
{
    if (token.empty() || !path.is_absolute())
        return false;
    auto const wanted = resolved(path);
    std::lock_guard lock(m_mutex);
    auto found = m_grants.find(token);
    return found != m_grants.end() && found->second.save_target
        && std::find(found->second.files.begin(), found->second.files.end(), wanted) != found->second.files.end();
}

std::string HandedPaths::insert(Grant grant)
{
    auto token = random_token().substr(0, 32);
    std::lock_guard lock(m_mutex);
    if (m_grants.size() >= m_capacity) {
        auto oldest = std::min_element(m_grants.begin(), m_grants.end(),
            [](const auto& a, const auto& b) { return a.second.serial < b.second.serial; });
        m_grants.erase(oldest);
    }
    grant.serial = ++m_serial;
    m_grants.insert_or_assign(token, std::move(grant));
    return token;
}

bool HandedPaths::covers(std::span<const std::string> tokens, const fs::path& path) const
{
    if (tokens.empty() || !path.is_absolute())
        return false;
    auto const wanted = resolved(path);
    std::lock_guard lock(m_mutex);
    for (const auto& token : tokens) {
        auto found = m_grants.find(token);
        if (found == m_grants.end())
            continue;
        const Grant& grant = found->second;
        if (grant.save_target)
            continue;
        if (std::find(grant.files.begin(), grant.files.end(), wanted) != grant.files.end())
            return true;
        if (std::any_of(grant.folders.begin(), grant.folders.end(),
                [&](const fs::path& folder) { return path_is_within(wanted, folder); }))
            return true;
    }
    return false;
}

}
