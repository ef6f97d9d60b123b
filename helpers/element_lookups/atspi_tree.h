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
    void release(const protocol::ReleaseRequest& request);

    bool connect();
    AtspiAccessible* find(protocol::ElementId id) const;
    protocol::ElementId hold(AtspiAccessible* object);

    pid_t m_program;
    bool m_connected = false;
    std::map<protocol::ElementId, AtspiAccessible*> m_held;
    protocol::ElementId m_next_id = 1;
};

}
