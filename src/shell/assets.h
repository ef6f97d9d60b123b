#pragma once

// The pages built into the executable: a table from path to Brotli-compressed
// bytes, generated at build time from the page build output, and how a
// request for the app origin is answered from it. No GTK types; no threads of
// its own (the table is read-only, so any thread may read it).

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace orvane::shell {

struct AssetEntry {
    std::string_view path; // "/index.html", "/assets/main-CPhpexsR.js"
    std::span<std::uint8_t const> brotli;
};

// A ready answer to one request.
struct AssetResponse {
    int status = 200;
    std::string content_type;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
};

// The policy every page is served with: its scripts are the built files, never
// inline code or code from elsewhere.
inline constexpr std::string_view content_security_policy
    = "default-src 'self'; script-src 'self'; style-src 'self' 'unsafe-inline'; "
      "img-src 'self' data: blob: orvane-file:; media-src 'self' blob: orvane-file:; "
      "connect-src 'self' orvane-file:; font-src 'self' data:; object-src 'none'; base-uri 'self'; frame-ancestors 'none'";

// The policy with `media_origin` (the loopback media server, see
// media_server.h) added to the places video may come from.
std::string page_security_policy(std::string_view media_origin);

class AssetTable {
public:
    AssetTable() = default;
    // `entries` must outlive the table (the generated table is static).
    explicit AssetTable(std::span<AssetEntry const> entries);

    // The table generated from the page build (empty when the build had no pages).
    static AssetTable embedded();

    // Exact lookup of a table path (with its leading "/").
    std::optional<AssetEntry> find(std::string_view path) const;
    // The decompressed bytes of an entry; nullopt when the stream is corrupt.
    static std::optional<std::string> decompress(AssetEntry const& entry);

    // Answers a request for `url`, an app URL ("orvane://localhost/x?y") or a
    // bare path ("/x"), for a page of `requesting_origin`. Looks up the path,
    // path + ".html", path + "/index.html", then "index.html". A missing file
    // under "/assets/" answers 404 instead of the main page, so a stale script
    // path fails visibly.
    AssetResponse respond(std::string_view url, std::string_view requesting_origin) const;

    std::size_t size() const { return m_entries.size(); }
    std::span<AssetEntry const> entries() const { return m_entries; }

private:
    std::span<AssetEntry const> m_entries; // sorted by path (the generator sorts)
};

// The request path of an app URL: query and fragment cut, one trailing "/"
// removed, percent-decoded (bad UTF-8 becomes U+FFFD), leading "/" removed;
// "" becomes "index.html".
std::string asset_request_path(std::string_view url);

// Content type of an answer: binary images by their content, anything else by
// the extension of the requested path ("text/html" when unknown).
std::string asset_content_type(std::string_view requested_path, std::string_view content);

// Percent-decodes `text`; invalid UTF-8 in the result becomes U+FFFD.
std::string percent_decode(std::string_view text);

}
