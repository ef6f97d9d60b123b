#include "atspi_tree.h"

#include <atspi/atspi.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>

namespace orvane::element_lookups {

namespace {

    using platform::ElementRole;
    using platform::ElementView;
    using platform::ScreenEdges;

    template<class... Ts> struct Overloaded : Ts... {
        using Ts::operator()...;
    };

    std::int64_t overlap_area(const ScreenEdges& a, const ScreenEdges& b)
    {
        std::int64_t w = std::int64_t(std::min(a.right, b.right)) - std::max(a.left, b.left);
        std::int64_t h = std::int64_t(std::min(a.bottom, b.bottom)) - std::max(a.top, b.top);
        return w > 0 && h > 0 ? w * h : 0;
    }

    // Whether a call failed; the error is dropped either way.
    bool failed(GError*& error)
    {
        if (!error)
            return false;
        g_error_free(error);
        error = nullptr;
        return true;
    }

    std::optional<ScreenEdges> bounds_of(AtspiAccessible* object)
    {
        AtspiComponent* component = atspi_accessible_get_component_iface(object);
        if (!component)
            return std::nullopt;
        GError* error = nullptr;
        AtspiRect* rect = atspi_component_get_extents(component, ATSPI_COORD_TYPE_SCREEN, &error);
        g_object_unref(component);
        failed(error);
        if (!rect)
            return std::nullopt;
        ScreenEdges edges { rect->x, rect->y, rect->x + rect->width, rect->y + rect->height };
        g_free(rect);
        return edges;
    }

    bool showing(AtspiAccessible* object)
    {
        AtspiStateSet* states = atspi_accessible_get_state_set(object);
        if (!states)
            return false;
        bool shown = atspi_state_set_contains(states, ATSPI_STATE_SHOWING);
        g_object_unref(states);
        return shown;
    }

    pid_t parent_of(pid_t pid)
    {
        std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
        std::string line;
        if (!std::getline(stat, line))
            return 0;
        // The command name can hold spaces and brackets: the fields after
        // it start at the last ')'.
        auto close = line.rfind(')');
        if (close == std::string::npos)
            return 0;
        std::istringstream rest(line.substr(close + 1));
        char state = 0;
        pid_t parent = 0;
        rest >> state >> parent;
        return parent;
    }

    // The program or one it started (its web processes, directly or under a
    // sandbox launcher, and this helper): the element under the pointer is
    // never the program's own, and walking its own pages' trees while they
    // load has crashed their web process.
    bool belongs_to(pid_t program, pid_t pid)
    {
        for (int depth = 0; pid > 1 && depth < 4; ++depth, pid = parent_of(pid))
            if (pid == program)
                return true;
        return false;
    }

    // Keeps in `best` the program's top-level element that covers most of
    // the window's own area.
    void consider_frames(AtspiAccessible* program, const ScreenEdges& client, AtspiAccessible*& best,
        std::int64_t& best_overlap)
    {
        GError* error = nullptr;
        int frames = atspi_accessible_get_child_count(program, &error);
        failed(error);
        for (int j = 0; j < frames; ++j) {
            AtspiAccessible* frame = atspi_accessible_get_child_at_index(program, j, &error);
            // A program that does not answer for one frame will not for the next.
            if (failed(error) && !frame)
                break;
            if (!frame)
                continue;
            auto bounds = bounds_of(frame);
            auto overlap = bounds ? overlap_area(*bounds, client) : 0;
            if (overlap > best_overlap) {
                if (best)
                    g_object_unref(best);
                best = frame;
                best_overlap = overlap;
            } else {
                g_object_unref(frame);
            }
        }
    }

}

AtspiTree::AtspiTree(pid_t program)
    : m_program(program)
{
}

AtspiTree::~AtspiTree()
{
    for (auto& [id, object] : m_held)
        g_object_unref(object);
}

std::optional<protocol::Reply> AtspiTree::answer(const protocol::Request& request)
{
    return std::visit(
        Overloaded {
            [&](const protocol::RootRequest& r) -> std::optional<protocol::Reply> { return root(r); },
            [&](const protocol::ChildrenRequest& r) -> std::optional<protocol::Reply> { return children(r); },
            [&](const protocol::BoundsRequest& r) -> std::optional<protocol::Reply> { return bounds(r); },
            [&](const protocol::RoleRequest& r) -> std::optional<protocol::Reply> { return role(r); },
            [&](const protocol::ReleaseRequest& r) -> std::optional<protocol::Reply> {
                release(r);
                return std::nullopt;
            },
        },
        request);
}

bool AtspiTree::connect()
{
    if (m_connected)
        return true;
    int started = atspi_init();
    // 1: it was started already.
    if (started != 0 && started != 1)
        return false;
    // A program that hangs must not hold the overlay's lookups for
    // libatspi's default of 25 s; a starting one gets a little longer.
    atspi_set_timeout(1500, 3000);
    m_connected = true;
    return true;
}

AtspiAccessible* AtspiTree::find(protocol::ElementId id) const
{
    auto held = m_held.find(id);
    return held == m_held.end() ? nullptr : held->second;
}

protocol::ElementId AtspiTree::hold(AtspiAccessible* object)
{
    auto id = m_next_id++;
    m_held.emplace(id, object);
    return id;
}

protocol::Reply AtspiTree::root(const protocol::RootRequest& request)
{
    if (!connect())
        return protocol::ErrorReply { "the accessibility bus cannot be reached" };
    AtspiAccessible* desktop = atspi_get_desktop(0);
    if (!desktop)
        return protocol::ErrorReply { "the accessibility service lists no desktop" };
    GError* error = nullptr;
    int programs = atspi_accessible_get_child_count(desktop, &error);
    failed(error);
    AtspiAccessible* best = nullptr;
    std::int64_t best_overlap = 0;
    for (int i = 0; i < programs; ++i) {
        AtspiAccessible* program = atspi_accessible_get_child_at_index(desktop, i, &error);
        failed(error);
        if (!program)
            continue;
        guint pid = atspi_accessible_get_process_id(program, &error);
        failed(error);
        bool candidate = request.process_id == 0 ? !belongs_to(m_program, static_cast<pid_t>(pid))
                                                 : pid == request.process_id;
        if (candidate)
            consider_frames(program, request.client, best, best_overlap);
        g_object_unref(program);
    }
    g_object_unref(desktop);
    if (!best)
        return protocol::ErrorReply { "the window's program exposes no accessible window there" };
    return protocol::ElementReply { hold(best) };
}

protocol::Reply AtspiTree::children(const protocol::ChildrenRequest& request)
{
    protocol::ElementsReply found;
    AtspiAccessible* object = find(request.element);
    if (!object)
        return found;
    GError* error = nullptr;
    int count = atspi_accessible_get_child_count(object, &error);
    failed(error);
    for (int i = 0; i < count && found.elements.size() < request.limit; ++i) {
        AtspiAccessible* child = atspi_accessible_get_child_at_index(object, i, &error);
        // A child the program did not give ends the level: a program that
        // stopped answering would otherwise cost the wait once per child.
        if (failed(error) && !child)
            break;
        if (!child)
            continue;
        if (request.view == ElementView::shown && !showing(child)) {
            g_object_unref(child);
            continue;
        }
        found.elements.push_back(hold(child));
    }
    return found;
}

protocol::Reply AtspiTree::bounds(const protocol::BoundsRequest& request)
{
    AtspiAccessible* object = find(request.element);
    return protocol::BoundsReply { object ? bounds_of(object) : std::nullopt };
}

protocol::Reply AtspiTree::role(const protocol::RoleRequest& request)
{
    AtspiAccessible* object = find(request.element);
    if (!object)
        return protocol::RoleReply { ElementRole::other };
    GError* error = nullptr;
    AtspiRole role = atspi_accessible_get_role(object, &error);
    failed(error);
    return protocol::RoleReply { role == ATSPI_ROLE_DOCUMENT_WEB ? ElementRole::web_document
                                                                 : ElementRole::other };
}

void AtspiTree::release(const protocol::ReleaseRequest& request)
{
    for (auto id : request.elements) {
        auto held = m_held.find(id);
        if (held == m_held.end())
            continue;
        g_object_unref(held->second);
        m_held.erase(held);
    }
}

}
