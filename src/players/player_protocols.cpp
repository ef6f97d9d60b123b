#include "players/player_protocols.h"

#include "base/text_helpers.h"
#include "base/threads.h"
#include "json/text.h"
#include "pixels/base64.h"
#include "platform/local_stream.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <charconv>
#include <cmath>
#include <future>
#include <limits>
#include <memory>
#include <vector>

namespace orvane::players {

namespace {

    bool page_digit(char c) { return c >= '0' && c <= '9'; }

    // The unsigned decimal value of `digits` (ASCII digits only), none beyond 64 bits.
    std::optional<std::uint64_t> decimal(std::string_view digits)
    {
        if (digits.empty())
            return std::nullopt;
        std::uint64_t value = 0;
        auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
        if (error != std::errc() || end != digits.data() + digits.size())
            return std::nullopt;
        return value;
    }

    // The first run of ASCII digits at or after `from`.
    std::string_view digit_run_from(std::string_view text, std::size_t from)
    {
        while (from < text.size() && !page_digit(text[from]))
            ++from;
        std::size_t end = from;
        while (end < text.size() && page_digit(text[end]))
            ++end;
        return text.substr(std::min(from, text.size()), end - std::min(from, text.size()));
    }

    // The trimmed text between `open` (found from `from`) and the first
    // `close` after it; none when either is missing.
    std::optional<std::string_view> between(
        std::string_view text, std::string_view open, std::string_view close, std::size_t from = 0)
    {
        auto start = text.find(open, from);
        if (start == std::string_view::npos)
            return std::nullopt;
        start += open.size();
        auto end = text.find(close, start);
        if (end == std::string_view::npos)
            return std::nullopt;
        return base::trim_white_space(text.substr(start, end - start));
    }

    std::optional<std::string> non_empty_decoded(std::optional<std::string_view> value)
    {
        if (!value || value->empty())
            return std::nullopt;
        return unescape_html_entities(*value);
    }

    // The seconds of the page's position string ("h:mm:ss", "m:ss" or "s").
    std::optional<std::uint64_t> position_string_secs(std::string_view page)
    {
        auto label = page.find("positionstring");
        if (label == std::string_view::npos)
            return std::nullopt;
        auto close = page.find('>', label);
        if (close == std::string_view::npos)
            return std::nullopt;
        std::size_t start = close;
        while (start < page.size() && !page_digit(page[start]))
            ++start;
        std::size_t end = start;
        while (end < page.size() && (page_digit(page[end]) || page[end] == ':'))
            ++end;
        if (start >= page.size())
            return std::nullopt;
        std::vector<std::uint64_t> pieces;
        std::string_view run = page.substr(start, end - start);
        while (true) {
            auto colon = run.find(':');
            auto piece = decimal(run.substr(0, colon));
            if (!piece)
                return std::nullopt;
            pieces.push_back(*piece);
            if (colon == std::string_view::npos)
                break;
            run.remove_prefix(colon + 1);
        }
        if (pieces.size() > 3)
            return std::nullopt;
        std::uint64_t total = 0;
        for (std::uint64_t piece : pieces) {
            // Sixty of the unit before, saturating rather than wrapping.
            if (total > (std::numeric_limits<std::uint64_t>::max() - piece) / 60)
                return std::nullopt;
            total = total * 60 + piece;
        }
        return total;
    }

    constexpr std::string_view path_request = R"({"command":["get_property","path"],"request_id":72})"
                                              "\n";
    constexpr std::string_view time_pos_request = R"({"command":["get_property","time-pos"],"request_id":71})"
                                                  "\n";

    // One request and its reads, `scan` deciding after each read: an answer,
    // the end without one, or read on.
    template <typename T, typename Scan>
    std::optional<T> mpv_exchange(
        const std::filesystem::path& socket, std::string_view request, std::size_t buffer_bytes, Scan scan)
    {
        auto connection = platform::connect_local_socket(socket);
        if (!connection)
            return std::nullopt;
        auto deadline = std::chrono::steady_clock::now() + mpv_query_bound;
        auto left = [&] {
            return std::max(std::chrono::milliseconds(0),
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()));
        };
        if (!(*connection)->write_all(request, left()))
            return std::nullopt;
        std::string received;
        for (int read = 0; read < 12; ++read) {
            auto chunk = (*connection)->read_some(buffer_bytes, left());
            if (!chunk || chunk->empty())
                return std::nullopt;
            received += json::to_valid_utf8(*chunk);
            auto [finished, answer] = scan(std::string_view(received));
            if (finished)
                return answer;
        }
        return std::nullopt;
    }

    // `query` on a thread of its own; its answer when it comes within `wait`.
    template <typename T>
    std::optional<T> waited(std::string name, std::chrono::milliseconds wait, std::function<std::optional<T>()> query)
    {
        auto promise = std::make_shared<std::promise<std::optional<T>>>();
        auto answer = promise->get_future();
        base::spawn_named(std::move(name), [promise, query = std::move(query)] { promise->set_value(query()); });
        if (answer.wait_for(wait) != std::future_status::ready)
            return std::nullopt;
        return answer.get();
    }

}

std::string unescape_html_entities(std::string_view text)
{
    static constexpr std::pair<std::string_view, char> entities[] = {
        { "&amp;", '&' }, { "&lt;", '<' }, { "&gt;", '>' }, { "&quot;", '"' }, { "&#39;", '\'' },
    };
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        bool decoded = false;
        if (text[i] == '&')
            for (auto [entity, plain] : entities)
                if (text.substr(i).starts_with(entity)) {
                    out += plain;
                    i += entity.size();
                    decoded = true;
                    break;
                }
        if (!decoded)
            out += text[i++];
    }
    return out;
}

std::optional<std::string> mpc_page_value(std::string_view page, std::string_view id)
{
    if (auto value = non_empty_decoded(between(page, fmt::format("id=\"{}\">", id), "</p>")))
        return value;
    // The table form: the name in one cell, the value in the next.
    auto label = page.find(fmt::format(">{}</td>", id));
    if (label == std::string_view::npos)
        return std::nullopt;
    auto cell = page.find("<td", label + id.size() + 6);
    if (cell == std::string_view::npos)
        return std::nullopt;
    auto open = page.find('>', cell);
    if (open == std::string_view::npos)
        return std::nullopt;
    return non_empty_decoded(between(page, ">", "</td>", open));
}

std::optional<std::uint64_t> mpc_position_secs(std::string_view page)
{
    std::optional<std::uint64_t> ms;
    if (auto label = page.find(">position</td>"); label != std::string_view::npos)
        ms = decimal(digit_run_from(page, label));
    if (!ms) {
        if (auto field = page.find("id=\"position\""); field != std::string_view::npos)
            if (auto open = page.find('>', field); open != std::string_view::npos)
                ms = decimal(digit_run_from(page, open));
    }
    if (ms && *ms >= 1000)
        return *ms / 1000;
    // Below a second the page's own clock text is the better reading.
    auto from_string = position_string_secs(page);
    if (ms)
        return from_string.value_or(0);
    return from_string;
}

std::optional<std::uint64_t> vlc_time_secs(std::string_view page)
{
    auto text = between(page, "<time>", "</time>");
    if (!text)
        return std::nullopt;
    std::string_view digits = *text;
    if (digits.starts_with('+'))
        digits.remove_prefix(1);
    for (char c : digits)
        if (!page_digit(c))
            return std::nullopt;
    return decimal(digits);
}

std::optional<std::string> vlc_page_file_name(std::string_view page)
{
    for (char quote : { '\'', '"' })
        if (auto name = non_empty_decoded(between(page, fmt::format("name={0}filename{0}>", quote), "</info>")))
            return name;
    return std::nullopt;
}

std::string vlc_status_url(std::uint16_t port)
{
    return fmt::format("http://127.0.0.1:{}/requests/status.xml", port ? port : vlc_default_port);
}

std::string vlc_address(std::uint16_t port) { return fmt::format("127.0.0.1:{}", port ? port : vlc_default_port); }

std::string vlc_authorization(std::string_view password)
{
    return "Basic " + pixels::encode_base64(":" + std::string(password));
}

std::expected<platform::HttpResponse, std::string> player_page_request(const platform::HttpClient& http,
    std::string url, std::chrono::milliseconds timeout, std::string_view authorization)
{
    platform::HttpRequest request { .method = "GET", .url = std::move(url), .headers = {}, .body = {},
        .timeout = timeout, .max_body_bytes = player_page_max_bytes };
    if (!authorization.empty())
        request.headers.emplace_back("Authorization", std::string(authorization));
    return http.send(request);
}

std::optional<std::string> player_page(const platform::HttpClient& http, std::string url,
    std::chrono::milliseconds timeout, std::string_view authorization)
{
    auto response = player_page_request(http, std::move(url), timeout, authorization);
    if (!response || response->status >= 400)
        return std::nullopt;
    return std::move(response->body);
}

MpvPathScan scan_mpv_path_reply(std::string_view received)
{
    for (std::string_view line : base::split_lines(received)) {
        if (line.find(R"("request_id":72)") == std::string_view::npos)
            continue;
        auto reply = nlohmann::json::parse(line, nullptr, false);
        if (reply.is_discarded())
            return { true, std::nullopt };
        if (reply.is_object())
            if (auto data = reply.find("data"); data != reply.end() && data->is_string())
                return { true, data->get<std::string>() };
    }
    return {};
}

std::optional<std::uint64_t> scan_mpv_time_pos_reply(std::string_view received)
{
    for (std::string_view line : base::split_lines(received)) {
        if (line.find(R"("request_id":71)") == std::string_view::npos)
            continue;
        auto reply = nlohmann::json::parse(line, nullptr, false);
        // A line cut by the read: the next read completes it.
        if (reply.is_discarded())
            return std::nullopt;
        if (!reply.is_object())
            continue;
        auto data = reply.find("data");
        if (data == reply.end())
            continue;
        if (data->is_number_unsigned())
            return data->get<std::uint64_t>();
        if (data->is_number_integer())
            return std::uint64_t(0); // a signed integer here is negative
        if (data->is_number_float()) {
            double seconds = std::trunc(data->get<double>());
            if (seconds <= 0)
                return std::uint64_t(0);
            if (seconds >= 18446744073709551616.0)
                return std::numeric_limits<std::uint64_t>::max();
            return std::uint64_t(seconds);
        }
    }
    return std::nullopt;
}

std::optional<std::string> mpv_query_path(const std::filesystem::path& socket)
{
    return mpv_exchange<std::string>(socket, path_request, 4096, [](std::string_view received) {
        auto scan = scan_mpv_path_reply(received);
        return std::pair { scan.finished, scan.path };
    });
}

std::optional<std::uint64_t> mpv_query_time_pos(const std::filesystem::path& socket)
{
    return mpv_exchange<std::uint64_t>(socket, time_pos_request, 2048, [](std::string_view received) {
        auto seconds = scan_mpv_time_pos_reply(received);
        return std::pair { seconds.has_value(), seconds };
    });
}

std::optional<std::uint64_t> mpv_time_pos(const std::filesystem::path& socket)
{
    return waited<std::uint64_t>("ov-mpv-time-pos", mpv_position_wait, [socket] { return mpv_query_time_pos(socket); });
}

std::optional<std::string> mpv_path(const std::filesystem::path& socket)
{
    return waited<std::string>("ov-mpv-path", mpv_path_wait, [socket] { return mpv_query_path(socket); });
}

}
