#include "atspi_tree.h"

#include <atspi/atspi.h>

#include <algorithm>
#include <cmath>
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

    // Calls `visit` with each of the first `limit` children of `object`,
    // borrowed (`keep` holds on to one), until it returns true.
    template<class Visit> void visit_children(AtspiAccessible* object, int limit, Visit visit)
    {
        GError* error = nullptr;
        int count = std::min(atspi_accessible_get_child_count(object, &error), limit);
        failed(error);
        for (int i = 0; i < count; ++i) {
            AtspiAccessible* child = atspi_accessible_get_child_at_index(object, i, &error);
            // A program that does not answer for one child will not for the next.
            if (failed(error) && !child)
                break;
            if (!child)
                continue;
            bool stop = visit(child);
            g_object_unref(child);
            if (stop)
                return;
        }
    }

    // `slot` holds `object` from now on, letting go of what it held.
    void keep(AtspiAccessible*& slot, AtspiAccessible* object)
    {
        g_object_ref(object);
        if (slot)
            g_object_unref(slot);
        slot = object;
    }

    AtspiRole role_of(AtspiAccessible* object)
    {
        GError* error = nullptr;
        AtspiRole role = atspi_accessible_get_role(object, &error);
        failed(error);
        return role;
    }

    bool contains(const ScreenEdges& edges, int x, int y)
    {
        return x >= edges.left && x < edges.right && y >= edges.top && y < edges.bottom;
    }

    std::optional<std::int64_t> height_of(AtspiAccessible* object)
    {
        auto edges = bounds_of(object);
        if (!edges)
            return std::nullopt;
        return std::int64_t(edges->bottom) - edges->top;
    }

    // The child of `object` under (x, y): the one the program names, else
    // the last shown child whose rectangle holds the point. Owned by the
    // caller; null when none.
    AtspiAccessible* child_at(AtspiAccessible* object, int x, int y)
    {
        GError* error = nullptr;
        if (AtspiComponent* component = atspi_accessible_get_component_iface(object)) {
            AtspiAccessible* child = atspi_component_get_accessible_at_point(component, x, y, ATSPI_COORD_TYPE_SCREEN, &error);
            g_object_unref(component);
            failed(error);
            if (child && child != object)
                return child;
            if (child)
                g_object_unref(child);
        }
        AtspiAccessible* found = nullptr;
        visit_children(object, 200, [&](AtspiAccessible* child) {
            auto edges = bounds_of(child);
            if (edges && contains(*edges, x, y) && showing(child))
                keep(found, child);
            return false;
        });
        return found;
    }

    // The innermost element under (x, y) below `frame`, whose reference it
    // takes over.
    AtspiAccessible* deepest_at(AtspiAccessible* frame, int x, int y)
    {
        AtspiAccessible* current = frame;
        for (int depth = 0; depth < 40; ++depth) {
            AtspiAccessible* child = child_at(current, x, y);
            if (!child)
                break;
            g_object_unref(current);
            current = child;
        }
        return current;
    }

    struct Range {
        double value = 0;
        double minimum = 0;
        double maximum = 0;
        // The value runs from 0 to 1 whatever the maximum says (a web
        // view's scroll bars report a maximum of 0).
        bool fraction = false;
    };

    std::optional<Range> range_of(AtspiAccessible* bar)
    {
        AtspiValue* value = atspi_accessible_get_value_iface(bar);
        if (!value)
            return std::nullopt;
        GError* error = nullptr;
        Range range;
        range.value = atspi_value_get_current_value(value, &error);
        bool broken = failed(error);
        range.minimum = atspi_value_get_minimum_value(value, &error);
        broken = failed(error) || broken;
        range.maximum = atspi_value_get_maximum_value(value, &error);
        broken = failed(error) || broken;
        g_object_unref(value);
        if (broken || !std::isfinite(range.value) || !std::isfinite(range.minimum) || !std::isfinite(range.maximum))
            return std::nullopt;
        range.fraction = range.maximum <= range.minimum && range.value >= 0 && range.value <= 1;
        if (range.maximum <= range.minimum && !range.fraction)
            return std::nullopt;
        return range;
    }

    // A child scroll bar of `object` that moves vertically and has room to
    // move; owned by the caller.
    AtspiAccessible* vertical_bar(AtspiAccessible* object)
    {
        AtspiAccessible* found = nullptr;
        visit_children(object, 50, [&](AtspiAccessible* child) {
            if (role_of(child) != ATSPI_ROLE_SCROLL_BAR)
                return false;
            AtspiStateSet* states = atspi_accessible_get_state_set(child);
            bool vertical = states && atspi_state_set_contains(states, ATSPI_STATE_VERTICAL);
            if (states)
                g_object_unref(states);
            if (vertical && range_of(child))
                keep(found, child);
            return found != nullptr;
        });
        return found;
    }

    // The tallest child of `object` that is no scroll bar: a page's content;
    // owned by the caller.
    AtspiAccessible* tallest_child(AtspiAccessible* object)
    {
        AtspiAccessible* tallest = nullptr;
        std::int64_t tallest_height = 0;
        visit_children(object, 200, [&](AtspiAccessible* child) {
            auto height = role_of(child) == ATSPI_ROLE_SCROLL_BAR ? std::nullopt : height_of(child);
            if (height && *height > tallest_height) {
                keep(tallest, child);
                tallest_height = *height;
            }
            return false;
        });
        return tallest;
    }

    // A browser's page without a scroll bar of its own whose content
    // reaches beyond its view.
    bool page_reaches_beyond(AtspiAccessible* object)
    {
        if (role_of(object) != ATSPI_ROLE_DOCUMENT_WEB)
            return false;
        auto view = bounds_of(object);
        AtspiAccessible* content = tallest_child(object);
        if (!content)
            return false;
        auto edges = bounds_of(content);
        g_object_unref(content);
        return view && edges && (edges->top < view->top - 1 || edges->bottom > view->bottom + 1);
    }

    std::optional<platform::ScrollPosition> position_of(AtspiAccessible* element, AtspiAccessible* bar)
    {
        auto view = bounds_of(element);
        if (!view || view->bottom <= view->top)
            return std::nullopt;
        double view_height = double(view->bottom) - view->top;
        double fraction = 0;
        double content_height = 0;
        if (bar) {
            auto range = range_of(bar);
            if (!range)
                return std::nullopt;
            fraction = range->fraction ? range->value : (range->value - range->minimum) / (range->maximum - range->minimum);
            // A toolkit's scroll bar counts in pixels; a web view's in
            // fractions, and its page's content says how tall it is.
            if (!range->fraction && range->maximum - range->minimum > 2) {
                content_height = range->maximum - range->minimum + view_height;
            } else if (AtspiAccessible* content = tallest_child(element)) {
                content_height = double(height_of(content).value_or(0));
                g_object_unref(content);
            }
        } else {
            AtspiAccessible* content = tallest_child(element);
            if (!content)
                return std::nullopt;
            auto edges = bounds_of(content);
            g_object_unref(content);
            if (!edges)
                return std::nullopt;
            content_height = double(edges->bottom) - edges->top;
            double room = content_height - view_height;
            fraction = room > 0 ? (double(view->top) - edges->top) / room : 0;
        }
        if (content_height < view_height || content_height <= 0)
            return std::nullopt;
        return platform::ScrollPosition { std::clamp(fraction, 0.0, 1.0) * 100, view_height / content_height * 100 };
    }

    bool set_position(AtspiAccessible* element, AtspiAccessible* bar, double percent)
    {
        double fraction = std::clamp(percent, 0.0, 100.0) / 100;
        GError* error = nullptr;
        if (bar) {
            auto range = range_of(bar);
            AtspiValue* value = range ? atspi_accessible_get_value_iface(bar) : nullptr;
            if (!value)
                return false;
            double target = range->fraction ? fraction : range->minimum + fraction * (range->maximum - range->minimum);
            gboolean done = atspi_value_set_current_value(value, target, &error);
            g_object_unref(value);
            return !failed(error) && done;
        }
        // A page moves its content when asked to put it somewhere: the top
        // of its content where the view's top would stand at `percent`, or
        // far beyond either end, which the page stops at its ends.
        auto view = bounds_of(element);
        AtspiAccessible* content = tallest_child(element);
        auto edges = content ? bounds_of(content) : std::nullopt;
        AtspiComponent* component = content ? atspi_accessible_get_component_iface(content) : nullptr;
        bool done = false;
        if (view && edges && component) {
            double room = std::max(0.0, double(edges->bottom - edges->top) - (view->bottom - view->top));
            double top = fraction <= 0 ? view->top + 100000.0
                : fraction >= 1        ? view->top - room - 100000.0
                                       : view->top - fraction * room;
            done = atspi_component_scroll_to_point(component, ATSPI_COORD_TYPE_SCREEN, edges->left, int(top), &error);
            done = !failed(error) && done;
        }
        if (component)
            g_object_unref(component);
        if (content)
            g_object_unref(content);
        return done;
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
    for (auto& [id, scroller] : m_scrollers) {
        g_object_unref(scroller.element);
        if (scroller.bar)
            g_object_unref(scroller.bar);
    }
}

std::optional<protocol::Reply> AtspiTree::answer(const protocol::Request& request)
{
    return std::visit(
        Overloaded {
            [&](const protocol::RootRequest& r) -> std::optional<protocol::Reply> { return root(r); },
            [&](const protocol::ChildrenRequest& r) -> std::optional<protocol::Reply> { return children(r); },
            [&](const protocol::BoundsRequest& r) -> std::optional<protocol::Reply> { return bounds(r); },
            [&](const protocol::RoleRequest& r) -> std::optional<protocol::Reply> { return role(r); },
            [&](const protocol::ScrollerRequest& r) -> std::optional<protocol::Reply> { return scroller(r); },
            [&](const protocol::ScrollPositionRequest& r) -> std::optional<protocol::Reply> { return scroll_position(r); },
            [&](const protocol::ScrollSetRequest& r) -> std::optional<protocol::Reply> { return scroll_set(r); },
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

AtspiAccessible* AtspiTree::window_frame(const protocol::RootRequest& request)
{
    AtspiAccessible* desktop = atspi_get_desktop(0);
    if (!desktop)
        return nullptr;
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
    return best;
}

protocol::Reply AtspiTree::root(const protocol::RootRequest& request)
{
    if (!connect())
        return protocol::ErrorReply { "the accessibility bus cannot be reached" };
    AtspiAccessible* best = window_frame(request);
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

protocol::Reply AtspiTree::scroller(const protocol::ScrollerRequest& request)
{
    if (!connect())
        return protocol::ErrorReply { "the accessibility bus cannot be reached" };
    AtspiAccessible* frame = window_frame(request.window);
    if (!frame)
        return protocol::ErrorReply { "the window's program exposes no accessible window there" };
    AtspiAccessible* element = deepest_at(frame, request.x, request.y);
    std::uint32_t skip = request.skip;
    for (int visited = 0; element && visited < 12; ++visited) {
        if (AtspiAccessible* bar = vertical_bar(element)) {
            if (skip == 0)
                return hold_scroller({ element, bar });
            --skip;
            g_object_unref(bar);
        } else if (page_reaches_beyond(element)) {
            if (skip == 0)
                return hold_scroller({ element, nullptr });
            --skip;
        }
        GError* error = nullptr;
        AtspiAccessible* parent = atspi_accessible_get_parent(element, &error);
        failed(error);
        g_object_unref(element);
        element = parent;
    }
    if (element)
        g_object_unref(element);
    return protocol::ErrorReply { "no vertical scroller there" };
}

protocol::Reply AtspiTree::hold_scroller(Scroller scroller)
{
    auto id = m_next_id++;
    m_scrollers.emplace(id, scroller);
    return protocol::ElementReply { id };
}

protocol::Reply AtspiTree::scroll_position(const protocol::ScrollPositionRequest& request)
{
    auto found = m_scrollers.find(request.element);
    if (found == m_scrollers.end())
        return protocol::PositionReply {};
    return protocol::PositionReply { position_of(found->second.element, found->second.bar) };
}

protocol::Reply AtspiTree::scroll_set(const protocol::ScrollSetRequest& request)
{
    auto found = m_scrollers.find(request.element);
    if (found == m_scrollers.end())
        return protocol::DoneReply { false };
    return protocol::DoneReply { set_position(found->second.element, found->second.bar, request.percent) };
}

void AtspiTree::release(const protocol::ReleaseRequest& request)
{
    for (auto id : request.elements) {
        if (auto held = m_held.find(id); held != m_held.end()) {
            g_object_unref(held->second);
            m_held.erase(held);
        }
        if (auto held = m_scrollers.find(id); held != m_scrollers.end()) {
            g_object_unref(held->second.element);
            if (held->second.bar)
                g_object_unref(held->second.bar);
            m_scrollers.erase(held);
        }
    }
}

}
