#pragma once

// A loopback HTTP server standing in for a translation service: it records
// every request and answers with the scripted status and body. Listens on
// 127.0.0.1 only and stops with the object.

#include "ocr/translate_keys.h"

#include <httplib.h>

#include <map>
#include <mutex>
#include <stdexcept>
#include <string>
#include <chrono>
#include <thread>
#include <vector>

namespace orvane::ocr::testing {

struct SeenRequest {
    std::string method;
    std::string target; // path and query as sent
    std::map<std::string, std::string> headers; // names lower-cased
    std::string body;
};

class StandInService {
public:
    StandInService()
    {
        auto handler = [this](const httplib::Request& request, httplib::Response& response) {
            SeenRequest seen { request.method, request.target, {}, request.body };
            for (const auto& [name, value] : request.headers) {
                std::string lower;
                for (char c : name)
                    lower.push_back(char(std::tolower(static_cast<unsigned char>(c))));
                seen.headers[lower] = value;
            }
            std::lock_guard lock(m_mutex);
            m_seen.push_back(std::move(seen));
            response.status = m_status;
            response.set_content(m_body, "application/json");
        };
        m_server.Get(".*", handler);
        m_server.Post(".*", handler);
        m_port = m_server.bind_to_any_port("127.0.0.1");
        if (m_port <= 0)
            throw std::runtime_error("stand-in service could not listen on 127.0.0.1");
        m_thread = std::thread([this] { m_server.listen_after_bind(); });
        // A stop before the loop runs would be lost and the loop never end.
        for (int i = 0; i < 500 && !m_server.is_running(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ~StandInService()
    {
        m_server.stop();
        m_thread.join();
    }

    void answer(int status, std::string body)
    {
        std::lock_guard lock(m_mutex);
        m_status = status;
        m_body = std::move(body);
    }
    std::string base() const { return "http://127.0.0.1:" + std::to_string(m_port); }
    std::vector<SeenRequest> seen() const
    {
        std::lock_guard lock(m_mutex);
        return m_seen;
    }

private:
    httplib::Server m_server;
    int m_port = 0;
    std::thread m_thread;
    mutable std::mutex m_mutex;
    std::vector<SeenRequest> m_seen;
    int m_status = 200;
    std::string m_body = "{}";
};

// A secret store in memory that counts its reads and can be made to fail.
class MemoryCredentialStore final : public platform::CredentialStore {
public:
    std::expected<std::optional<std::string>, std::string> read(
        std::string_view service, std::string_view account) const override
    {
        std::lock_guard lock(m_mutex);
        ++m_reads;
        if (m_unreachable)
            return std::unexpected(std::string("store is locked"));
        auto found = m_entries.find(key(service, account));
        if (found == m_entries.end())
            return std::optional<std::string> {};
        return std::optional<std::string>(found->second);
    }
    std::expected<void, std::string> write(
        std::string_view service, std::string_view account, std::string_view secret) const override
    {
        std::lock_guard lock(m_mutex);
        if (m_unreachable || secret.size() > m_max_secret_bytes)
            return std::unexpected(std::string("secret refused by the store"));
        m_entries[key(service, account)] = std::string(secret);
        return {};
    }
    std::expected<void, std::string> remove(std::string_view service, std::string_view account) const override
    {
        std::lock_guard lock(m_mutex);
        if (m_unreachable)
            return std::unexpected(std::string("store is locked"));
        m_entries.erase(key(service, account));
        return {};
    }

    void put(std::string_view account, std::string secret) { m_entries[key(credential_service, account)] = std::move(secret); }
    std::optional<std::string> entry(std::string_view account) const
    {
        std::lock_guard lock(m_mutex);
        auto found = m_entries.find(key(credential_service, account));
        return found == m_entries.end() ? std::nullopt : std::optional(found->second);
    }
    int reads() const { return m_reads; }
    void set_unreachable(bool unreachable) { m_unreachable = unreachable; }
    void set_max_secret_bytes(std::size_t bytes) { m_max_secret_bytes = bytes; }

private:
    static std::string key(std::string_view service, std::string_view account)
    {
        return std::string(service) + "/" + std::string(account);
    }
    mutable std::mutex m_mutex;
    mutable std::map<std::string, std::string> m_entries;
    mutable int m_reads = 0;
    bool m_unreachable = false;
    std::size_t m_max_secret_bytes = 2560;
};

}
