#pragma once

// The loopback HTTP transport for browser tests: the pages, POST
// /invoke/<command> and GET /events (Server-Sent Events), on 127.0.0.1 only.
// Every command and event request carries the random token in its
// "Authorization: Bearer" header (nowhere else) and names its window in
// "X-Orvane-Label"; both are checked on the headers, before any of the body is
// read, and a command's body is read only when its declared length is at most
// 256 MiB. Internal to the shell; runs on the main thread's GLib context.

#include "shell/assets.h"
#include "shell/invoke.h"
#include "shell/shell.h"

#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace orvane::shell {

class TestTransport {
public:
    // Hands a command call to the shell; called on the main thread.
    using Dispatch = std::function<void(InvokeRequest request, InvokeResponder responder)>;
    // Runs a task on the main thread (answers may come from any thread).
    using PostToMain = std::function<void(std::function<void()>)>;

    // Listens on 127.0.0.1 on a free port with a fresh token. Main thread.
    static std::expected<std::unique_ptr<TestTransport>, std::string> start(
        AssetTable assets, Dispatch dispatch, PostToMain post_to_main);
    ~TestTransport();

    TestTransportAddress address() const;
    // Sends an event to every connected event stream, or only to those of
    // `label` when given. Main thread.
    void send_event(std::optional<std::string_view> label, std::string_view event, std::string_view payload_json);
    // Sends one message to channel `id` of the pages of `label`. Main thread.
    void send_channel_message(std::string_view label, std::uint64_t id, std::string_view message_json);

    struct Impl;

private:
    explicit TestTransport(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> m_impl;
};

// A fresh random token: 32 bytes from the system's random source, as hex.
std::string random_token();

}
