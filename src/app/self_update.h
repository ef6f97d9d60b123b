#pragma once

// The self-update service behind "plugin:updater|…": asks the configured
// endpoint whether a newer version exists, downloads its package, checks the
// package's signature against the built-in key, and only then hands it to the
// system's package tool.

#include "platform/package_installer.h"
#include "platform/package_signature.h"
#include "platform/web_fetch.h"

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace orvane::app {

struct UpdateOffer {
    std::string version;
    std::string notes;
    std::string date;
    std::string package_url;
    std::string signature; // Base64 of the signature file's text
};

struct UpdaterSetup {
    std::vector<std::string> endpoints; // templates with {{target}}, {{arch}}, {{current_version}}
    std::string public_key;             // Base64 of a minisign public-key file
    std::string current_version;
    std::filesystem::path download_folder; // per-user temporary folder
    std::filesystem::path ca_bundle;       // empty: the system's authorities
    std::uint64_t max_package_bytes = 512ull << 20;
};

// A download's steps as the page sees them: "Started" with the announced
// size (0 when unknown), "Progress" per written chunk, "Finished" once the
// whole package arrived and its signature holds.
struct UpdateEvent {
    enum class Kind { none, started, progress, finished };
    Kind kind = Kind::none;
    std::uint64_t bytes = 0; // the total for started, the chunk for progress
};

// Reads a manifest: {"version", "notes", "pub_date", "url", "signature"}.
// Fails with the reason when a required field is missing or not text, or the
// address is not HTTPS.
std::expected<UpdateOffer, std::string> parse_update_manifest(std::string_view json_text);

// True when `candidate` is a newer semantic version than `current`; a version
// that does not parse is never newer.
bool is_newer_version(std::string_view candidate, std::string_view current);

// The endpoint template with its three fields filled.
std::string endpoint_address(std::string_view endpoint, std::string_view current_version);

class SelfUpdate {
public:
    SelfUpdate(UpdaterSetup setup, platform::WebFetch& fetch, platform::PackageInstaller& installer);

    // Asks each endpoint in turn; the first that answers decides. HTTP 204
    // or a version not newer than the running one: none. Keeps the offer for
    // `download_and_install`. Blocking (a worker thread).
    std::expected<std::optional<UpdateOffer>, std::string> check(std::string_view accept_language);

    // Downloads the kept offer into the download folder, checks its signature
    // and installs it; the file is removed afterwards either way. Fails with
    // no install for a missing offer, a cut or oversized download or a
    // signature that does not hold. Blocking (a worker thread).
    std::expected<void, std::string> download_and_install(const std::function<void(const UpdateEvent&)>& on_event);

private:
    UpdaterSetup m_setup;
    platform::WebFetch& m_fetch;
    platform::PackageInstaller& m_installer;
    std::mutex m_mutex;
    std::optional<UpdateOffer> m_offer;
};

}
