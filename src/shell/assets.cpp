#include "shell/assets.h"

#include "json/text.h"

#include <brotli/decode.h>

#include <algorithm>
#include <array>
#include <memory>

namespace orvane::shell {

namespace {

std::string_view extension_of(std::string_view path)
{
    auto const slash = path.rfind('/');
    auto const name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    auto const dot = name.rfind('.');
    return dot == std::string_view::npos ? std::string_view {} : name.substr(dot + 1);
}

}

std::string percent_decode(std::string_view text)
{
    std::string bytes;
    bytes.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size()) {
            int const hi = json::hex_digit_value(text[i + 1]);
            int const lo = json::hex_digit_value(text[i + 2]);
            if (hi >= 0 && lo >= 0) {
                bytes.push_back(static_cast<char>(hi * 16 + lo));
                i += 2;
                continue;
            }
        }
        bytes.push_back(text[i]);
    }
    return json::to_valid_utf8(bytes);
}

std::string asset_request_path(std::string_view url)
{
    if (auto const cut = url.find_first_of("?#"); cut != std::string_view::npos)
        url = url.substr(0, cut);
    if (auto const scheme_end = url.find("://"); scheme_end != std::string_view::npos) {
        auto const path_start = url.find('/', scheme_end + 3);
        url = path_start == std::string_view::npos ? std::string_view {} : url.substr(path_start);
    }
    if (url.ends_with('/'))
        url.remove_suffix(1);
    auto path = percent_decode(url);
    if (path.empty())
        return "index.html";
    if (path.starts_with('/'))
        path.erase(0, 1);
    return path;
}

std::string asset_content_type(std::string_view requested_path, std::string_view content)
{
    struct Magic {
        std::string_view bytes;
        std::string_view type;
    };
    static constexpr std::array<Magic, 5> magics { {
        { std::string_view("\x89PNG\r\n\x1a\n", 8), "image/png" },
        { "\xFF\xD8\xFF", "image/jpeg" },
        { "GIF87a", "image/gif" },
        { "GIF89a", "image/gif" },
        { std::string_view("\0\0\1\0", 4), "image/x-icon" },
    } };
    for (auto const& magic : magics) {
        if (content.starts_with(magic.bytes))
            return std::string(magic.type);
    }
    if (content.size() >= 12 && content.starts_with("RIFF") && content.substr(8, 4) == "WEBP")
        return "image/webp";

    struct Extension {
        std::string_view extension;
        std::string_view type;
    };
    static constexpr std::array<Extension, 5> extensions { {
        { "html", "text/html" },
        { "js", "text/javascript" },
        { "css", "text/css" },
        { "svg", "image/svg+xml" },
        { "json", "application/json" },
    } };
    auto const extension = extension_of(requested_path);
    for (auto const& entry : extensions) {
        if (entry.extension == extension)
            return std::string(entry.type);
    }
    return "text/html";
}

AssetTable::AssetTable(std::span<AssetEntry const> entries)
    : m_entries(entries)
{
}

std::optional<AssetEntry> AssetTable::find(std::string_view path) const
{
    for (auto const& entry : m_entries) {
        if (entry.path == path)
            return entry;
    }
    return std::nullopt;
}

std::optional<std::string> AssetTable::decompress(AssetEntry const& entry)
{
    std::unique_ptr<BrotliDecoderState, decltype(&BrotliDecoderDestroyInstance)> decoder(
        BrotliDecoderCreateInstance(nullptr, nullptr, nullptr), &BrotliDecoderDestroyInstance);
    if (!decoder)
        return std::nullopt;
    std::string out;
    std::size_t available_in = entry.brotli.size();
    auto const* next_in = entry.brotli.data();
    std::array<std::uint8_t, 64 * 1024> buffer;
    while (true) {
        std::size_t available_out = buffer.size();
        auto* next_out = buffer.data();
        auto const result = BrotliDecoderDecompressStream(
            decoder.get(), &available_in, &next_in, &available_out, &next_out, nullptr);
        out.append(reinterpret_cast<char const*>(buffer.data()), buffer.size() - available_out);
        if (result == BROTLI_DECODER_RESULT_SUCCESS)
            return available_in == 0 ? std::optional(std::move(out)) : std::nullopt;
        if (result == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT)
            continue;
        return std::nullopt; // an error, or a stream cut short
    }
}

std::string page_security_policy(std::string_view media_origin)
{
    std::string policy(content_security_policy);
    if (media_origin.empty())
        return policy;
    constexpr std::string_view media = "media-src 'self' blob: orvane-file:";
    auto const at = policy.find(media);
    return at == std::string::npos ? policy : policy.insert(at + media.size(), " " + std::string(media_origin));
}

AssetResponse AssetTable::respond(std::string_view url, std::string_view requesting_origin) const
{
    auto const path = asset_request_path(url);
    auto entry = find("/" + path);
    if (!entry)
        entry = find("/" + path + ".html");
    if (!entry)
        entry = find("/" + path + "/index.html");

    AssetResponse response;
    response.headers.emplace_back("Access-Control-Allow-Origin", std::string(requesting_origin));
    if (!entry && path.starts_with("assets/")) {
        response.status = 404;
        response.content_type = "text/plain";
        response.body = "not found: /" + path;
        return response;
    }
    if (!entry)
        entry = find("/index.html");
    if (!entry) {
        response.status = 404;
        response.content_type = "text/plain";
        response.body = "no pages were built into this program";
        return response;
    }
    auto body = decompress(*entry);
    if (!body) {
        response.status = 500;
        response.content_type = "text/plain";
        response.body = "corrupt asset: " + std::string(entry->path);
        return response;
    }
    response.content_type = asset_content_type(path, *body);
    response.headers.emplace_back("Content-Security-Policy", std::string(content_security_policy));
    response.body = std::move(*body);
    return response;
}

}
