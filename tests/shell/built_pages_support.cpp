#include "shell/built_pages.h"
#include "paths.h"

#include <fstream>
#include <iterator>
#include <stdexcept>

namespace orvane::shell::testing {

namespace {

std::filesystem::path source_dir()
{
    std::string fixtures = orvane::testing::fixtures_dir();
    return fixtures.substr(0, fixtures.rfind("/tests/fixtures"));
}

std::string read(std::filesystem::path const& file)
{
    std::ifstream in(file, std::ios::binary);
    return { std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>() };
}

}

FixturePages built_pages(std::vector<HeadScript> const& scripts)
{
    FixturePages pages = agent_pages();
    auto const dist = source_dir() / "web/dist";
    if (!std::filesystem::exists(dist / "index.html"))
        throw std::runtime_error("build the pages first (scripts/build)");
    std::string tags;
    for (auto const& script : scripts)
        tags += "<script src=\"" + script.path + "\"></script>";
    for (auto const& entry : std::filesystem::recursive_directory_iterator(dist)) {
        if (!entry.is_regular_file())
            continue;
        std::string path = "/" + std::filesystem::relative(entry.path(), dist).generic_string();
        std::string content = read(entry.path());
        if (path.ends_with(".html")) {
            auto head = content.find("<head>");
            if (head == std::string::npos)
                throw std::runtime_error("no head in " + path);
            content.insert(head + 6, tags);
        }
        pages.add(path, content);
    }
    for (auto const& script : scripts)
        pages.add_file(script.path, script.file);
    return pages;
}

}
