#include "shell/local_files.h"

#include "shell/assets.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <fstream>
#include <random>

namespace orvane::shell {

namespace fs = std::filesystem;

namespace {

bool has_parent_segment(std::string_view path)
{
    std::size_t start = 0;
    while (start <= path.size()) {
        auto end = path.find('/', start);
        if (end == std::string_view::npos)
            end = path.size();
        if (path.substr(start, end - start) == "..")
            return true;
        start = end + 1;
    }
    return false;
}

bool lies_inside(fs::path const& file, fs::path const& root)
{
    auto const& file_text = file.native();
    auto const& root_text = root.native();
    if (root_text == "/")
        return true;
    return file_text.size() > root_text.size() && file_text.starts_with(root_text)
        && file_text[root_text.size()] == '/';
}

std::string_view trim(std::string_view text)
{
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t'))
        text.remove_suffix(1);
    return text;
}

std::optional<std::uint64_t> parse_number(std::string_view text)
{
    if (text.empty() || !std::ranges::all_of(text, [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    std::uint64_t value = 0;
    auto const [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc {} || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

bool iequals(std::string_view a, std::string_view b)
{
    return a.size() == b.size() && std::ranges::equal(a, b, [](char x, char y) {
        return (x | 0x20) == (y | 0x20);
    });
}

}

std::expected<void, std::string> LocalRoots::allow(std::string_view folder)
{
    std::error_code error;
    auto resolved = fs::canonical(fs::path(folder), error);
    if (error)
        return std::unexpected("cannot open folder " + std::string(folder) + " to pages: " + error.message());
    if (!fs::is_directory(resolved, error))
        return std::unexpected("cannot open " + std::string(folder) + " to pages: not a folder");
    std::lock_guard lock(m_mutex);
    if (std::ranges::find(m_roots, resolved) == m_roots.end())
        m_roots.push_back(std::move(resolved));
    return {};
}

std::expected<fs::path, LocalRoots::Refusal> LocalRoots::resolve(std::string_view requested) const
{
    if (!requested.starts_with('/'))
        return std::unexpected(Refusal { 403, "not an absolute path" });
    if (has_parent_segment(requested))
        return std::unexpected(Refusal { 403, "path holds a parent segment" });
    auto const inside_a_root = [this](fs::path const& path) {
        std::lock_guard lock(m_mutex);
        return std::ranges::any_of(m_roots, [&](fs::path const& root) { return lies_inside(path, root); });
    };
    std::error_code error;
    auto resolved = fs::canonical(fs::path(requested), error);
    // A missing file outside the roots is refused like an existing one, so
    // pages cannot probe which files exist elsewhere.
    if (error) {
        if (inside_a_root(fs::path(requested).lexically_normal()))
            return std::unexpected(Refusal { 404, "no such file" });
        return std::unexpected(Refusal { 403, "outside the folders open to pages" });
    }
    if (!inside_a_root(resolved))
        return std::unexpected(Refusal { 403, "outside the folders open to pages" });
    if (!fs::is_regular_file(resolved, error))
        return std::unexpected(Refusal { 404, "not a file" });
    return resolved;
}

RangeRequest parse_range(std::string_view header, std::uint64_t file_size)
{
    header = trim(header);
    auto const equals = header.find('=');
    if (equals == std::string_view::npos || !iequals(trim(header.substr(0, equals)), "bytes"))
        return {};
    auto specs = header.substr(equals + 1);

    RangeRequest request;
    bool any_spec = false;
    while (true) {
        auto const comma = specs.find(',');
        auto const spec = trim(specs.substr(0, comma));
        if (!spec.empty()) {
            any_spec = true;
            auto const dash = spec.find('-');
            if (dash == std::string_view::npos)
                return {};
            auto const first_text = trim(spec.substr(0, dash));
            auto const last_text = trim(spec.substr(dash + 1));
            if (first_text.empty()) {
                auto const suffix = parse_number(last_text);
                if (!suffix)
                    return {};
                if (*suffix > 0 && file_size > 0)
                    request.ranges.push_back({ file_size - std::min(*suffix, file_size), file_size - 1 });
            } else {
                auto const first = parse_number(first_text);
                auto const last = last_text.empty() ? std::optional(UINT64_MAX) : parse_number(last_text);
                if (!first || !last || *last < *first)
                    return {};
                if (*first < file_size)
                    request.ranges.push_back({ *first, std::min(*last, file_size - 1) });
            }
        }
        if (comma == std::string_view::npos)
            break;
        specs.remove_prefix(comma + 1);
    }
    if (!any_spec)
        return {};
    request.kind = request.ranges.empty() ? RangeParse::unsatisfiable : RangeParse::satisfiable;
    return request;
}

namespace {

std::optional<std::string> read_bytes(fs::path const& path, std::uint64_t offset, std::uint64_t length)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return std::nullopt;
    in.seekg(static_cast<std::streamoff>(offset));
    std::string bytes(length, '\0');
    in.read(bytes.data(), static_cast<std::streamsize>(length));
    if (static_cast<std::uint64_t>(in.gcount()) != length)
        return std::nullopt;
    return bytes;
}

std::string content_range(ByteRange const& range, std::uint64_t size)
{
    return "bytes " + std::to_string(range.first) + "-" + std::to_string(range.last) + "/" + std::to_string(size);
}

std::string multipart_boundary()
{
    static constexpr char alphabet[] = "0123456789abcdefghijklmnopqrstuvwxyz";
    std::random_device device;
    std::string boundary = "orvane-";
    for (int i = 0; i < 24; ++i)
        boundary.push_back(alphabet[device() % 36]);
    return boundary;
}

}

LocalFileResponse respond_local_file(
    LocalRoots const& roots, std::string_view url, std::string_view range_header, std::string_view requesting_origin)
{
    LocalFileResponse response;
    response.headers.emplace_back("Access-Control-Allow-Origin", std::string(requesting_origin));
    // Pages are another origin than the files: let them read the range headers.
    response.headers.emplace_back("Access-Control-Expose-Headers", "Content-Range, Accept-Ranges, Content-Length");
    auto const refuse = [&](int status, std::string text) {
        response.status = status;
        response.content_type = "text/plain";
        response.body = std::move(text);
        return response;
    };

    auto const resolved = roots.resolve(local_file_path(url));
    if (!resolved)
        return refuse(resolved.error().status, resolved.error().reason);
    std::error_code error;
    auto const size = fs::file_size(*resolved, error);
    if (error)
        return refuse(404, "unreadable file");
    auto const type = local_file_content_type(*resolved);
    response.headers.emplace_back("Accept-Ranges", "bytes");

    auto range = parse_range(range_header, size);
    if (range.kind == RangeParse::unsatisfiable) {
        response.headers.emplace_back("Content-Range", "bytes */" + std::to_string(size));
        return refuse(416, "range not satisfiable");
    }
    if (range.kind == RangeParse::none) {
        response.content_type = type;
        response.stream_path = *resolved;
        response.stream_length = size;
        return response;
    }

    std::uint64_t total = 0;
    for (auto const& part : range.ranges)
        total += part.length();
    if (range.ranges.size() > 1 && total > local_file_range_cap_bytes)
        range.ranges.resize(1); // too much to gather in memory: answer the first range alone

    response.status = 206;
    if (range.ranges.size() == 1) {
        auto part = range.ranges.front();
        response.content_type = type;
        if (part.last == size - 1) {
            response.stream_path = *resolved;
            response.stream_offset = part.first;
            response.stream_length = part.length();
        } else {
            part.last = std::min(part.last, part.first + local_file_range_cap_bytes - 1);
            auto bytes = read_bytes(*resolved, part.first, part.length());
            if (!bytes)
                return refuse(404, "unreadable file");
            response.body = std::move(*bytes);
        }
        response.headers.emplace_back("Content-Range", content_range(part, size));
        return response;
    }

    auto const boundary = multipart_boundary();
    response.content_type = "multipart/byteranges; boundary=" + boundary;
    for (auto const& part : range.ranges) {
        auto bytes = read_bytes(*resolved, part.first, part.length());
        if (!bytes)
            return refuse(404, "unreadable file");
        response.body += "\r\n--" + boundary + "\r\nContent-Type: " + type + "\r\nContent-Range: "
            + content_range(part, size) + "\r\n\r\n" + *bytes;
    }
    response.body += "\r\n--" + boundary + "--\r\n";
    return response;
}

std::string local_file_url(std::string_view absolute_path)
{
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string url = "orvane-file://localhost";
    for (char c : absolute_path) {
        auto const byte = static_cast<unsigned char>(c);
        bool const plain = (byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') || (byte >= '0' && byte <= '9')
            || byte == '-' || byte == '_' || byte == '.' || byte == '~' || byte == '/';
        if (plain) {
            url.push_back(c);
        } else {
            url.push_back('%');
            url.push_back(hex[byte >> 4]);
            url.push_back(hex[byte & 0xF]);
        }
    }
    return url;
}

std::string local_file_path(std::string_view url)
{
    if (auto const cut = url.find_first_of("?#"); cut != std::string_view::npos)
        url = url.substr(0, cut);
    if (auto const scheme_end = url.find("://"); scheme_end != std::string_view::npos) {
        auto const path_start = url.find('/', scheme_end + 3);
        url = path_start == std::string_view::npos ? std::string_view {} : url.substr(path_start);
    }
    return percent_decode(url);
}

std::string local_file_content_type(fs::path const& path)
{
    struct Type {
        std::string_view extension;
        std::string_view type;
    };
    static constexpr std::array<Type, 20> types { {
        { ".mp4", "video/mp4" },
        { ".m4v", "video/mp4" },
        { ".webm", "video/webm" },
        { ".mkv", "video/x-matroska" },
        { ".mov", "video/quicktime" },
        { ".gif", "image/gif" },
        { ".png", "image/png" },
        { ".jpg", "image/jpeg" },
        { ".jpeg", "image/jpeg" },
        { ".webp", "image/webp" },
        { ".avif", "image/avif" },
        { ".bmp", "image/bmp" },
        { ".svg", "image/svg+xml" },
        { ".html", "text/html" },
        { ".txt", "text/plain" },
        { ".json", "application/json" },
        { ".pdf", "application/pdf" },
        { ".mp3", "audio/mpeg" },
        { ".wav", "audio/wav" },
        { ".m4a", "audio/mp4" },
    } };
    auto extension = path.extension().string();
    std::ranges::transform(extension, extension.begin(), [](char c) { return c >= 'A' && c <= 'Z' ? c + 32 : c; });
    for (auto const& entry : types) {
        if (entry.extension == extension)
            return std::string(entry.type);
    }
    return "application/octet-stream";
}

}
