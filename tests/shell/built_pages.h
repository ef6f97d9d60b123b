#pragma once

// The page build (web/dist) as fixture pages, for the tests that load the
// real pages in WebKitGTK.

#include "shell/fixture_pages.h"

#include <filesystem>
#include <string>
#include <vector>

namespace orvane::shell::testing {

// A script the test puts first in the head of every built page, served at `path`.
struct HeadScript {
    std::string path;
    std::filesystem::path file;
};

// The agent pages and every file of web/dist, each HTML page loading
// `scripts` first, in their order. Throws when the pages are not built.
FixturePages built_pages(std::vector<HeadScript> const& scripts);

}
