#pragma once

// Where the tests find their fixtures and the build's programs. The folders
// are fixed when the build is configured, in one generated source, so the
// compiled tests do not depend on where the checkout lies and a compiler
// cache serves them to a clone in another folder.

#include <string>

namespace orvane::testing {

// tests/fixtures of the checkout the build was configured from.
std::string const& fixtures_dir();

// The build folder: the program, the web process extension, test outputs.
std::string const& binary_dir();

// The checkout's root.
std::string const& source_dir();

}
