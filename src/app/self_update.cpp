#include "app/self_update.h"

#include "config/app_config.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>
#include <random>
#include <sys/utsname.h>

namespace orvane::app {

namespace {

    using nlohmann::json;

    // Pre-release identifiers compare numerically when both are numbers,
    // else as text; a number sorts before a word, a shorter list first.
    int compare_pre_release(std::string_view a, std::string_view b)
    {
        if (a.empty() || b.empty())
            return a.empty() == b.empty() ? 0 : (a.empty() ? 1 : -1);
        auto next = [](std::string_view& rest) {
            auto dot = rest.find('.');
            auto part = rest.substr(0, dot);
            rest = dot == std::string_view::npos ? std::string_view() : rest.substr(dot + 1);
            return part;
        };
        auto numeric = [](std::string_view s) {
            return !s.empty() && s.find_first_not_of("0123456789") == std::string_view::npos;
        };
        while (!a.empty() && !b.empty()) {
            auto x = next(a), y = next(b);
            if (x == y)
                continue;
            if (numeric(x) && numeric(y))
                return x.size() != y.size() ? (x.size() < y.size() ? -1 : 1) : (x < y ? -1 : 1);
            if (numeric(x) != numeric(y))
                return numeric(x) ? -1 : 1;
            return x < y ? -1 : 1;
        }
        return a.empty() == b.empty() ? 0 : (a.empty() ? -1 : 1);
    }

    std::string replace_all(std::string text, std::string_view field, std::string_view value)
    {
        for (auto at = text.find(field); at != std::string::npos; at = text.find(field, at + value.size()))
            text.replace(at, field.size(), value);
        return text;
    }

    std::string machine_architecture()
    {
        utsname name {};
        return ::uname(&name) == 0 ? std::string(name.machine) : std::string("unknown");
    }

    std::string text_member(const json& object, const char* key)
    {
        auto found = object.find(key);
        return found != object.end() && found->is_string() ? found->get<std::string>() : std::string();
    }

    // A name nobody else can guess, in our own temporary folder.
    std::filesystem::path download_path(const std::filesystem::path& folder, std::string_view version)
    {
        std::random_device random;
        return folder / fmt::format("orvane-update-{}-{:08x}.deb", version, random());
    }

}

std::expected<UpdateOffer, std::string> parse_update_manifest(std::string_view json_text)
{
    json manifest = json::parse(json_text, nullptr, false);
    if (manifest.is_discarded() || !manifest.is_object())
        return std::unexpected(std::string("the update server's answer is not a JSON object"));
    for (const char* key : { "version", "url", "signature" }) {
        auto found = manifest.find(key);
        if (found == manifest.end() || !found->is_string() || found->get<std::string>().empty())
            return std::unexpected(fmt::format("the update server's answer has no \"{}\"", key));
    }
    UpdateOffer offer {
        .version = manifest["version"].get<std::string>(),
        .notes = text_member(manifest, "notes"),
        .date = text_member(manifest, "pub_date"),
        .package_url = manifest["url"].get<std::string>(),
        .signature = manifest["signature"].get<std::string>(),
    };
    if (offer.version.starts_with('v'))
        offer.version.erase(0, 1);
    if (!offer.package_url.starts_with("https://"))
        return std::unexpected(std::string("the update package's address is not HTTPS"));
    return offer;
}

bool is_newer_version(std::string_view candidate, std::string_view current)
{
    auto a = config::parse_semantic_version(candidate);
    auto b = config::parse_semantic_version(current);
    if (!a || !b)
        return false;
    if (a->major != b->major)
        return a->major > b->major;
    if (a->minor != b->minor)
        return a->minor > b->minor;
    if (a->patch != b->patch)
        return a->patch > b->patch;
    return compare_pre_release(a->pre_release, b->pre_release) > 0;
}

std::string endpoint_address(std::string_view endpoint, std::string_view current_version)
{
    auto address = replace_all(std::string(endpoint), "{{target}}", "linux");
    address = replace_all(std::move(address), "{{arch}}", machine_architecture());
    return replace_all(std::move(address), "{{current_version}}", current_version);
}

SelfUpdate::SelfUpdate(UpdaterSetup setup, platform::WebFetch& fetch, platform::PackageInstaller& installer)
    : m_setup(std::move(setup))
    , m_fetch(fetch)
    , m_installer(installer)
{
}

std::expected<std::optional<UpdateOffer>, std::string> SelfUpdate::check(std::string_view accept_language)
{
    platform::FetchOptions options;
    options.headers = { { "Accept", "application/json" }, { "Accept-Language", std::string(accept_language) } };
    options.ca_bundle = m_setup.ca_bundle;
    std::string last_error = "no update endpoint is configured";
    for (const auto& endpoint : m_setup.endpoints) {
        auto reply = m_fetch.get(endpoint_address(endpoint, m_setup.current_version), options);
        if (!reply) {
            last_error = reply.error();
            continue;
        }
        if (reply->status == 204)
            return std::optional<UpdateOffer> {};
        if (reply->status != 200) {
            last_error = fmt::format("the update server answered HTTP {}", reply->status);
            continue;
        }
        auto offer = parse_update_manifest(reply->body);
        if (!offer)
            return std::unexpected(offer.error());
        if (!is_newer_version(offer->version, m_setup.current_version))
            return std::optional<UpdateOffer> {};
        std::lock_guard lock(m_mutex);
        m_offer = *offer;
        return m_offer;
    }
    return std::unexpected(last_error);
}

std::expected<void, std::string> SelfUpdate::download_and_install(
    const std::function<void(const UpdateEvent&)>& on_event)
{
    std::optional<UpdateOffer> offer;
    {
        std::lock_guard lock(m_mutex);
        offer = m_offer;
    }
    if (!offer)
        return std::unexpected(std::string("no update was found to install; check for updates first"));

    platform::FetchOptions options;
    options.ca_bundle = m_setup.ca_bundle;
    options.max_bytes = m_setup.max_package_bytes;
    platform::DownloadProgress progress {
        .started = [&](std::uint64_t total) { on_event({ UpdateEvent::Kind::started, total }); },
        .chunk = [&](std::uint64_t chunk) { on_event({ UpdateEvent::Kind::progress, chunk }); },
    };
    auto file = download_path(m_setup.download_folder, offer->version);
    // Whatever happens, the downloaded file does not stay behind.
    struct Remove {
        std::filesystem::path path;
        ~Remove()
        {
            std::error_code ignored;
            std::filesystem::remove(path, ignored);
        }
    } remove { file };

    if (auto fetched = m_fetch.download(offer->package_url, file, options, progress); !fetched)
        return std::unexpected(fmt::format("the update could not be downloaded: {}", fetched.error()));
    if (auto verified = platform::verify_package_signature(m_setup.public_key, offer->signature, file); !verified)
        return std::unexpected(fmt::format("the update was refused: {}", verified.error()));
    on_event({ UpdateEvent::Kind::finished, 0 });
    return m_installer.install(file);
}

}
