#pragma once

// The library search box at the top level: entries whose file name contains
// the query, then the images whose recognised text contains it. When the
// index cannot answer, the name matches alone.

#include "library/library.h"
#include "library/listing.h"

#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace orvane::library {

// An empty or blank query answers the plain listing. Text matches are
// dropped when they are not images, no longer exist or are already listed
// (paths compare exactly: two files whose names differ only in case are two
// entries). Fails only when the save folder cannot be listed.
std::expected<std::vector<CaptureEntry>, std::string> search_captures(Library& library, std::string_view query);

// The query lower-cased by the full Unicode rules, trimmed.
std::string name_needle(std::string_view query);

}
