#include "library/search.h"

#include "base/logs.h"
#include "base/text_cleanup.h"
#include "settings/face.h"

#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <set>

namespace orvane::library {

namespace fs = std::filesystem;

std::string name_needle(std::string_view query)
{
    std::string out;
    icu::UnicodeString::fromUTF8(icu::StringPiece(query.data(), int(query.size()))).toLower(icu::Locale::getRoot()).toUTF8String(out);
    return settings::trim_space(out);
}

std::expected<std::vector<CaptureEntry>, std::string> search_captures(Library& library, std::string_view query)
{
    auto save_dir = library.save_dir();
    if (!save_dir)
        return std::unexpected(save_dir.error());
    auto listing = list_capture_folder(*save_dir, *save_dir);
    if (!listing)
        return listing;
    if (settings::trim_space(query).empty())
        return listing;
    auto needle = name_needle(query);
    std::vector<CaptureEntry> results;
    std::set<std::string> seen;
    for (auto& entry : *listing) {
        if (name_needle(entry.file_name).find(needle) == std::string::npos)
            continue;
        seen.insert(entry.path);
        results.push_back(std::move(entry));
    }
    auto text_query = settings::trim_space(base::collapse_whitespace(query));
    auto matches = library.index().search_text(text_query);
    if (!matches) {
        base::stderr_line("[search] OCR index search failed: " + matches.error());
        return results;
    }
    for (const auto& path : *matches) {
        if (!seen.insert(path).second)
            continue;
        fs::path file { path };
        // The index keeps the rows of folders the user saved to before.
        if (!settings::is_image_path(file) || !settings::lies_within(file, *save_dir))
            continue;
        if (auto entry = capture_entry(file))
            results.push_back(std::move(*entry));
    }
    return results;
}

}
