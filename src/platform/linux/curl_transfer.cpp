#include "platform/linux/curl_transfer.h"

#include <curl/curl.h>

#include <algorithm>
#include <mutex>

namespace orvane::platform::linux_curl {

namespace {

    struct Receiving {
        CURL* handle;
        const Transfer& transfer;
    };

    std::size_t take_piece(char* data, std::size_t size, std::size_t count, void* user)
    {
        auto* receiving = static_cast<Receiving*>(user);
        std::size_t n = size * count;
        if (!receiving->transfer.receive)
            return n;
        Answer answer;
        curl_easy_getinfo(receiving->handle, CURLINFO_RESPONSE_CODE, &answer.status);
        curl_off_t length = -1;
        curl_easy_getinfo(receiving->handle, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
        answer.announced_bytes = length;
        // Returning less than was offered makes the transfer fail.
        return receiving->transfer.receive(std::string_view(data, n), answer) ? n : 0;
    }

    struct Handle {
        CURL* curl = curl_easy_init();
        curl_slist* headers = nullptr;
        char error[CURL_ERROR_SIZE] = {};
        ~Handle()
        {
            curl_slist_free_all(headers);
            curl_easy_cleanup(curl);
        }
    };

}

bool loopback_url(std::string_view url)
{
    for (std::string_view scheme : { "http://", "https://" }) {
        if (!url.starts_with(scheme))
            continue;
        std::string_view rest = url.substr(scheme.size());
        for (std::string_view host : { "127.0.0.1", "localhost", "[::1]" })
            if (rest.starts_with(host)
                && (rest.size() == host.size() || std::string_view(":/?").find(rest[host.size()]) != std::string_view::npos))
                return true;
    }
    return false;
}

std::expected<long, TransferFailure> perform(const Transfer& transfer)
{
    static std::once_flag global;
    std::call_once(global, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
    Handle handle;
    CURL* h = handle.curl;
    if (!h)
        return std::unexpected(TransferFailure { "could not start a web request" });
    for (const auto& [name, value] : transfer.headers)
        handle.headers = curl_slist_append(handle.headers, (name + ": " + value).c_str());
    // No "Expect: 100-continue" pause before a body.
    handle.headers = curl_slist_append(handle.headers, "Expect:");
    curl_easy_setopt(h, CURLOPT_URL, transfer.url.c_str());
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, handle.error);
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, handle.headers);
    if (transfer.https_only) {
        curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "https");
        curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "https");
        curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
        curl_easy_setopt(h, CURLOPT_MAXREDIRS, 5L);
    } else {
        curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
    }
    if (transfer.timeout_ms)
        curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, long(transfer.timeout_ms));
    if (transfer.connect_timeout_ms)
        curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, long(transfer.connect_timeout_ms));
    if (transfer.stall_timeout_ms) {
        curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, 1024L);
        curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, long(std::max<std::uint32_t>(1, transfer.stall_timeout_ms / 1000)));
    }
    if (!transfer.user_agent.empty())
        curl_easy_setopt(h, CURLOPT_USERAGENT, transfer.user_agent.c_str());
    if (!transfer.ca_bundle.empty())
        curl_easy_setopt(h, CURLOPT_CAINFO, transfer.ca_bundle.c_str());
    // What goes to this machine's own programs (and their passwords) never
    // leaves it through a proxy from the environment. Only then: the option
    // replaces the environment's own exceptions.
    if (loopback_url(transfer.url) || !transfer.unix_socket.empty())
        curl_easy_setopt(h, CURLOPT_NOPROXY, "*");
    if (!transfer.unix_socket.empty())
        curl_easy_setopt(h, CURLOPT_UNIX_SOCKET_PATH, transfer.unix_socket.c_str());
    if (transfer.method == "POST" || transfer.method == "PUT" || transfer.method == "PATCH") {
        curl_easy_setopt(h, CURLOPT_POST, 1L);
        curl_easy_setopt(h, CURLOPT_POSTFIELDS, transfer.body.data());
        curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(transfer.body.size()));
        if (transfer.method != "POST")
            curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, transfer.method.c_str());
    } else if (transfer.method == "DELETE") {
        curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, "DELETE");
    } else {
        curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
    }
    Receiving receiving { h, transfer };
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &take_piece);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &receiving);
    CURLcode code = curl_easy_perform(h);
    if (code != CURLE_OK)
        return std::unexpected(TransferFailure { handle.error[0] ? std::string(handle.error) : std::string(curl_easy_strerror(code)),
            code == CURLE_PARTIAL_FILE });
    long status = 0;
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
    return status;
}

}
