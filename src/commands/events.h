#pragma once

// Events the back end sends to pages. Each event of the command table has a
// constant in commands/events.generated.h typed by its payload, so a sender
// names an event once and cannot send it the wrong payload:
//
//     commands::emit(sink, commands::event::save_slot_changed, slot);
//
// The sink is anything with emit(name, payload JSON): an EventSink, or the
// shell itself; emit_to does the same for one window's pages.

#include "commands/command_types.h"

#include <optional>
#include <string>
#include <string_view>
#include <type_traits>

namespace orvane::commands {

// Where events go. A failed delivery is the sink's business; a sender never
// waits for it.
class EventSink {
public:
    virtual ~EventSink() = default;
    virtual void emit(std::string_view event, std::string payload_json) = 0;
};

// An event of the table; `Payload` is void for an event without one.
template <class Payload>
struct Event {
    std::string_view name;
};

template <class Payload>
std::string event_payload(const Payload& payload)
{
    return Json(payload).dump();
}

template <class Payload>
std::string event_payload(const std::optional<Payload>& payload)
{
    return payload ? event_payload(*payload) : std::string("null");
}

template <class Sink, class Payload>
void emit(Sink& sink, Event<Payload> event, const std::type_identity_t<Payload>& payload)
{
    sink.emit(event.name, event_payload(payload));
}

template <class Sink>
void emit(Sink& sink, Event<void> event)
{
    sink.emit(event.name, "null");
}

template <class Sink, class Payload>
auto emit_to(Sink& sink, std::string_view window, Event<Payload> event, const std::type_identity_t<Payload>& payload)
{
    return sink.emit_to(window, event.name, event_payload(payload));
}

}
