#pragma once

// The environment a case starts a child with: the given settings ahead of
// the case's own environment, so that the child reads theirs where a name
// stands twice.

#include <string>
#include <unistd.h> // environ
#include <utility>
#include <vector>

namespace orvane::testing {

class ChildEnvironment {
public:
    explicit ChildEnvironment(std::vector<std::string> settings)
        : m_text(std::move(settings))
    {
        for (char** e = environ; *e; ++e)
            m_text.emplace_back(*e);
        for (auto& e : m_text)
            m_pointers.push_back(e.data());
        m_pointers.push_back(nullptr);
    }
    ChildEnvironment(const ChildEnvironment&) = delete;
    ChildEnvironment& operator=(const ChildEnvironment&) = delete;

    char** get() { return m_pointers.data(); }

private:
    std::vector<std::string> m_text;
    std::vector<char*> m_pointers;
};

}
