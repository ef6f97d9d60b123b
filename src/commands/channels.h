#pragma once

// Page channels: a page opens a channel, passes it to a command as the string
// "__CHANNEL__:<id>", and the body sends messages back through it. The shell
// knows which window opened which channel and carries the messages.

#include <cstdint>
#include <string>
#include <string_view>

namespace orvane::commands {

inline constexpr std::string_view channel_prefix = "__CHANNEL__:";

class ChannelSink {
public:
    virtual ~ChannelSink() = default;
    // Whether the page in window `window_label` opened channel `id`. Any thread.
    virtual bool belongs_to(std::string_view window_label, std::uint64_t id) const = 0;
    // Sends one JSON message to that channel; dropped when the page is gone. Any thread.
    virtual void send(std::string_view window_label, std::uint64_t id, std::string json_text) = 0;
};

}
