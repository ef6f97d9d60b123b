#pragma once

// What the program and its element lookup helper say to each other over
// their socket: one request a line, answered by one reply a line, except a
// release, which is never answered. Elements are named by numbers the helper
// hands out; a number means nothing to another helper.
//
//   root <process id> <left> <top> <right> <bottom>   -> element <id> | error <text>
//   children <id> shown|all <limit>                   -> elements [<id> ...]
//   bounds <id>                                       -> bounds <left> <top> <right> <bottom> | none
//   role <id>                                         -> role web_document|other
//   scroller <process id> <left> <top> <right> <bottom> <x> <y> <skip>
//                                                     -> element <id> | error <text>
//   scroll_position <id>                              -> position <percent> <view> | no_position
//   scroll_set <id> <percent>                         -> done | refused
//   release <id> [<id> ...]                           (no reply)

#include "platform/accessibility.h"
#include "platform/geometry.h"

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace orvane::platform::element_lookups {

using ElementId = std::uint64_t;

// The element for a window: process id 0 matches by place alone.
struct RootRequest {
    std::uint32_t process_id = 0;
    ScreenEdges client;
    bool operator==(const RootRequest&) const = default;
};
struct ChildrenRequest {
    ElementId element = 0;
    ElementView view = ElementView::shown;
    std::size_t limit = 0;
    bool operator==(const ChildrenRequest&) const = default;
};
struct BoundsRequest {
    ElementId element = 0;
    bool operator==(const BoundsRequest&) const = default;
};
struct RoleRequest {
    ElementId element = 0;
    bool operator==(const RoleRequest&) const = default;
};
// The vertical scroller under (x, y) in the window's tree, from the
// innermost element outwards, passing over `skip` of them.
struct ScrollerRequest {
    RootRequest window;
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::uint32_t skip = 0;
    bool operator==(const ScrollerRequest&) const = default;
};
struct ScrollPositionRequest {
    ElementId element = 0;
    bool operator==(const ScrollPositionRequest&) const = default;
};
struct ScrollSetRequest {
    ElementId element = 0;
    double percent = 0;
    bool operator==(const ScrollSetRequest&) const = default;
};
struct ReleaseRequest {
    std::vector<ElementId> elements;
    bool operator==(const ReleaseRequest&) const = default;
};
using Request = std::variant<RootRequest, ChildrenRequest, BoundsRequest, RoleRequest, ScrollerRequest,
    ScrollPositionRequest, ScrollSetRequest, ReleaseRequest>;

struct ElementReply {
    ElementId element = 0;
    bool operator==(const ElementReply&) const = default;
};
struct ErrorReply {
    std::string text;
    bool operator==(const ErrorReply&) const = default;
};
struct ElementsReply {
    std::vector<ElementId> elements;
    bool operator==(const ElementsReply&) const = default;
};
struct BoundsReply {
    std::optional<ScreenEdges> bounds;
    bool operator==(const BoundsReply&) const = default;
};
struct RoleReply {
    ElementRole role = ElementRole::other;
    bool operator==(const RoleReply&) const = default;
};
struct PositionReply {
    std::optional<ScrollPosition> position;
    bool operator==(const PositionReply&) const = default;
};
struct DoneReply {
    bool done = false;
    bool operator==(const DoneReply&) const = default;
};
using Reply = std::variant<ElementReply, ErrorReply, ElementsReply, BoundsReply, RoleReply, PositionReply, DoneReply>;

// One line, its newline included. An error text's line breaks become spaces,
// so a reply stays one line.
std::string encode_request(const Request& request);
std::string encode_reply(const Reply& reply);

// One line without its newline. Fails, saying why, on an unknown word, a
// missing, extra or malformed field, or a number out of its range.
std::expected<Request, std::string> decode_request(std::string_view line);
std::expected<Reply, std::string> decode_reply(std::string_view line);

}
