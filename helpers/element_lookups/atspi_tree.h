#pragma once

// The element lookup helper's side of the desktop accessibility service: the
// elements the program asked for, held by number until it releases them.
// Single-threaded: libatspi forgets a program that quit from the default
// main context, which this helper's own thread runs between requests.

#include "platform/linux/element_lookup_protocol.h"

#include <cstdint>
#include <map>
#include <string>
#include <sys/types.h>

typedef struct _AtspiAccessible AtspiAccessible;

namespace orvane::element_lookups {

namespace protocol = platform::element_lookups;

class AtspiTree {
public:
    // `program` is the process the helper serves: neither it nor what it
    // started is ever matched by place.
    explicit AtspiTree(pid_t program);
    ~AtspiTree();
    AtspiTree(const AtspiTree&) = delete;
    AtspiTree& operator=(const AtspiTree&) = delete;

    // The reply to `request`; none for a release. Each call may wait on the
    // looked-at program for libatspi's bound (1.5 s, 3 s for a program that
    // just started) per question it asks.
    std::optional<protocol::Reply> answer(const protocol::Request& request);

private:
    protocol::Reply root(const protocol::RootRequest& request);
    protocol::Reply children(const protocol::ChildrenRequest& request);
    protocol::Reply bounds(const protocol::BoundsRequest& request);
    protocol::Reply role(const protocol::RoleRequest& request);
    protocol::Reply scroller(const protocol::ScrollerRequest& request);
    protocol::Reply scroll_position(const protocol::ScrollPositionRequest& request);
    protocol::Reply scroll_set(const protocol::ScrollSetRequest& request);
    void release(const protocol::ReleaseRequest& request);

    // A scrollable element: with a vertical scroll bar (whose value says
    // where the view stands), or a browser's page, whose tallest child says
    // where its content stands.
    struct Scroller {
        AtspiAccessible* element = nullptr;
        AtspiAccessible* bar = nullptr;
    };

    protocol::Reply hold_scroller(Scroller scroller);
    bool connect();
    // The program's top-level element that covers most of the window, owned
    // by the caller; null when none.
    AtspiAccessible* window_frame(const protocol::RootRequest& request);
    AtspiAccessible* find(protocol::ElementId id) const;
    protocol::ElementId hold(AtspiAccessible* object);

    pid_t m_program;
    bool m_connected = false;
    std::map<protocol::ElementId, AtspiAccessible*> m_held;
    std::map<protocol::ElementId, Scroller> m_scrollers;
    protocol::ElementId m_next_id = 1;
};

}
