#pragma once

// The types a command body sees besides the table's records: its injected
// inputs and its result. Bodies are set in commands::Bodies
// (command_table.generated.h); the records and each owner's argument structs
// are generated beside it.

#include "json/value.h"

#include <cstdint>
#include <expected>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

namespace orvane::commands {

class StateRegistry;
class ChannelSink;

// A body's result: its value, or its error text, passed to the page unchanged.
template<class T>
using Result = std::expected<T, std::string>;

// Records and other structured results. Keys come out in insertion order, so a
// body writes a record's fields in the record's order. A non-finite number is
// written as null and never breaks a reply.
using Json = nlohmann::ordered_json;

// The injected application handle: the managed state of the application, where
// the shell, the settings state and each subsystem's shared state are found.
struct AppHandle {
    StateRegistry* states = nullptr;
};

// The injected calling window: the label of the window whose page sent the call.
struct CallingWindow {
    std::string label;
};

// A channel the calling page opened; the body sends it messages. Decoding has
// already checked that it belongs to the calling window.
class PageChannel {
public:
    PageChannel(ChannelSink* sink, std::string window_label, std::uint64_t id)
        : m_sink(sink)
        , m_window_label(std::move(window_label))
        , m_id(id)
    {
    }
    std::uint64_t id() const { return m_id; }
    const std::string& window_label() const { return m_window_label; }
    // Sends one JSON message to the page; any thread; dropped when the page is gone.
    void send(std::string json_text) const;

private:
    ChannelSink* m_sink;
    std::string m_window_label;
    std::uint64_t m_id;
};

// The best JSON number for a 32-bit float: the double nearest to the float's
// shortest decimal form, so 0.1f is written 0.1 rather than 0.10000000149011612.
double f32_json(float value);

}
