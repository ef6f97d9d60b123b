#include "config/app_config.h"

#include "config/updater_pubkey.h"
#include "pixels/base64.h"
#include "shell/assets.h"
#include "shell/window_labels.h"

#include <charconv>
#include <fmt/format.h>

namespace orvane::config {

namespace {

    WindowConfig main_window_config()
    {
        WindowConfig window;
        window.label = shell::main_window_label;
        window.create = true;
        window.url = "index.html";
        window.title = "Orvane";
        window.width = 980;
        window.height = 680;
        window.min_width = 640;
        window.min_height = 480;
        window.center = false;
        window.resizable = true;
        window.maximizable = true;
        window.minimizable = true;
        window.closable = true;
        window.fullscreen = false;
        window.maximized = false;
        window.focus = true;
        window.focusable = true;
        window.visible = true;
        // The main page draws its own title bar with drag areas and buttons.
        window.decorations = false;
        // Opaque: a transparent window repaints and blends the whole page on
        // every scroll step of a list inside it, which about doubled the
        // library grid's scroll frame time under software GL (bench
        // library_views --compare). The page's rounded corners are drawn over
        // black, which is what a transparent window shows on a desktop
        // without a compositor.
        window.transparent = false;
        window.background_rgba = 0x000000ffu;
        window.drag_drop_enabled = true;
        window.zoom_hotkeys_enabled = false;
        window.incognito = false;
        window.javascript_disabled = false;
        return window;
    }

    // Digits without a leading zero (a lone "0" is fine), as semantic versions want.
    std::optional<std::uint64_t> parse_version_number(std::string_view digits)
    {
        if (digits.empty() || (digits.size() > 1 && digits[0] == '0'))
            return std::nullopt;
        std::uint64_t value = 0;
        auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
        if (error != std::errc {} || end != digits.data() + digits.size())
            return std::nullopt;
        return value;
    }

    bool is_identifier_text(std::string_view text)
    {
        if (text.empty())
            return false;
        for (char c : text) {
            bool ok = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-'
                || c == '.';
            if (!ok)
                return false;
        }
        return text.front() != '.' && text.back() != '.' && text.find("..") == std::string_view::npos;
    }

    std::expected<std::string, std::string> decode_base64(std::string_view text)
    {
        auto bytes = pixels::decode_base64(text);
        if (!bytes)
            return std::unexpected(bytes.error());
        return std::string(bytes->begin(), bytes->end());
    }

}

std::expected<SemanticVersion, std::string> parse_semantic_version(std::string_view text)
{
    auto fail = [&] { return std::unexpected(fmt::format("invalid semantic version \"{}\"", text)); };
    SemanticVersion version;
    std::string_view rest = text;
    if (auto plus = rest.find('+'); plus != std::string_view::npos) {
        version.build = rest.substr(plus + 1);
        if (!is_identifier_text(version.build))
            return fail();
        rest = rest.substr(0, plus);
    }
    if (auto dash = rest.find('-'); dash != std::string_view::npos) {
        version.pre_release = rest.substr(dash + 1);
        if (!is_identifier_text(version.pre_release))
            return fail();
        rest = rest.substr(0, dash);
    }
    std::uint64_t* parts[] = { &version.major, &version.minor, &version.patch };
    for (std::size_t i = 0; i < 3; ++i) {
        auto dot = rest.find('.');
        bool last = i == 2;
        if (last != (dot == std::string_view::npos))
            return fail();
        auto number = parse_version_number(rest.substr(0, dot));
        if (!number)
            return fail();
        *parts[i] = *number;
        rest = last ? std::string_view {} : rest.substr(dot + 1);
    }
    return version;
}

std::expected<Url, std::string> parse_url(std::string_view text)
{
    auto fail = [&] { return std::unexpected(fmt::format("invalid URL \"{}\"", text)); };
    Url url;
    auto colon = text.find("://");
    if (colon == std::string_view::npos)
        return fail();
    for (char c : text.substr(0, colon))
        url.scheme.push_back(static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c));
    if (url.scheme != "http" && url.scheme != "https")
        return fail();
    std::string_view rest = text.substr(colon + 3);
    auto slash = rest.find('/');
    std::string_view authority = rest.substr(0, slash);
    url.path = slash == std::string_view::npos ? "/" : std::string(rest.substr(slash));
    if (auto port_colon = authority.rfind(':'); port_colon != std::string_view::npos) {
        auto digits = authority.substr(port_colon + 1);
        auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), url.port);
        if (digits.empty() || error != std::errc {} || end != digits.data() + digits.size() || url.port == 0)
            return fail();
        authority = authority.substr(0, port_colon);
    }
    if (authority.empty() || authority.find_first_of("@ \t") != std::string_view::npos)
        return fail();
    url.host = authority;
    return url;
}

ApplicationConfig application_config()
{
    ApplicationConfig config;
    config.identity = {
        .product_name = "Orvane",
        .main_binary_name = "Orvane",
        .version = ORVANE_VERSION,
        .identifier = "com.quenlow.orvane",
    };
    config.pages = {
        .frontend_dist = "../web/dist",
        .dev_url = "http://localhost:1420/",
    };
    config.windows.push_back(main_window_config());
    config.security = {
        .content_security_policy = std::string(shell::content_security_policy),
        .local_file_scope = LocalFileScope::app_folders,
        .freeze_prototype = false,
    };
    config.installer = {
        .icons = { "icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png", "icons/icon.icns",
            "icons/icon.ico" },
        .license_file = "licenses/EULA-installer.txt",
        .external_binaries = { "binaries/syncthing" },
    };
    config.updater = {
        .endpoints = { "https://updates.quenlow.com/api/v1/updates/orvane/{{target}}/{{arch}}/{{current_version}}" },
        .pubkey = std::string(k_updater_pubkey),
    };
    return config;
}

std::expected<PackageInfo, std::string> package_info(const ApplicationConfig& config)
{
    auto version = parse_semantic_version(config.identity.version);
    if (!version)
        return std::unexpected(version.error());
    return PackageInfo {
        .name = config.identity.product_name,
        .version = *version,
        .authors = "Quenlow",
        .description = "スクリーンショット & 画像管理アプリ",
        .package_name = "velstrand",
    };
}

const WindowConfig* find_window(const ApplicationConfig& config, std::string_view label)
{
    for (const auto& window : config.windows) {
        if (window.label == label)
            return &window;
    }
    return nullptr;
}

std::string expand_endpoint(
    std::string_view endpoint, std::string_view target, std::string_view arch, std::string_view version)
{
    struct Placeholder {
        std::string_view name;
        std::string_view value;
    };
    const Placeholder placeholders[] = {
        { "{{target}}", target },
        { "{{arch}}", arch },
        { "{{current_version}}", version },
    };
    std::string out;
    std::size_t i = 0;
    while (i < endpoint.size()) {
        bool replaced = false;
        for (const auto& placeholder : placeholders) {
            if (endpoint.substr(i).starts_with(placeholder.name)) {
                out += placeholder.value;
                i += placeholder.name.size();
                replaced = true;
                break;
            }
        }
        if (!replaced)
            out += endpoint[i++];
    }
    return out;
}

std::expected<std::string, std::string> decode_update_pubkey(std::string_view pubkey)
{
    auto text = decode_base64(pubkey);
    if (!text)
        return std::unexpected(fmt::format("update key: {}", text.error()));
    std::string_view file = *text;
    constexpr std::string_view comment = "untrusted comment: ";
    auto line_end = file.find('\n');
    if (!file.starts_with(comment) || line_end == std::string_view::npos)
        return std::unexpected("update key: no comment line");
    std::string_view key_line = file.substr(line_end + 1);
    if (key_line.ends_with('\n'))
        key_line.remove_suffix(1);
    auto key = decode_base64(key_line);
    // "Ed", an 8-byte key id and the 32-byte Ed25519 public key.
    if (!key || key->size() != 42 || !key->starts_with("Ed"))
        return std::unexpected("update key: the key line is not an Ed25519 minisign key");
    return std::string(file);
}

}
