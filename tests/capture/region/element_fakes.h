#pragma once

// Stand-ins for the display and the accessibility service of the region
// overlay's helpers: a pointer holder that records what it was asked, a
// window list, and element trees as another program would expose them.

#include "platform/accessibility.h"
#include "platform/pointer_confine.h"
#include "platform/window_stack.h"

#include <mutex>
#include <optional>
#include <vector>

namespace orvane::capture::fakes {

    using platform::ElementRole;
    using platform::ElementView;
    using platform::ScreenEdges;
    using platform::TopWindow;

    // Records what the clip asked of the pointer; `current` is what the
    // display holds, which another program may have changed.
    struct FakePointer : platform::PointerConfine {
        std::expected<void, std::string> confine(const ScreenEdges& edges) override
        {
            std::lock_guard lock(mutex);
            confined.push_back(edges);
            held = edges;
            return {};
        }
        void release() override
        {
            std::lock_guard lock(mutex);
            ++releases;
            held.reset();
        }
        std::optional<ScreenEdges> current() override
        {
            std::lock_guard lock(mutex);
            return held;
        }
        std::mutex mutex;
        std::vector<ScreenEdges> confined;
        std::optional<ScreenEdges> held;
        int releases = 0;
    };

    // A tree of elements as a program would expose it; `hidden` ones appear
    // only in the view of all elements.
    struct Node {
        std::optional<ScreenEdges> bounds;
        std::vector<Node> children;
        bool hidden = false;
        ElementRole role = ElementRole::other;
    };

    struct FakeElement : platform::AccessibleElement {
        explicit FakeElement(const Node& node)
            : node(node)
        {
        }
        std::vector<std::unique_ptr<platform::AccessibleElement>> children(ElementView view, std::size_t limit) override
        {
            std::vector<std::unique_ptr<platform::AccessibleElement>> found;
            for (const auto& child : node.children)
                if ((view == ElementView::all || !child.hidden) && found.size() < limit)
                    found.push_back(std::make_unique<FakeElement>(child));
            return found;
        }
        std::optional<ScreenEdges> bounds() override { return node.bounds; }
        ElementRole role() override { return node.role; }
        const Node& node;
    };

    struct FakeWindows : platform::WindowStack {
        std::expected<std::vector<TopWindow>, std::string> top_windows() override { return windows; }
        std::vector<TopWindow> windows;
    };

    struct FakeAccessibility : platform::Accessibility {
        std::expected<std::unique_ptr<platform::AccessibleElement>, std::string> window_root(const TopWindow&) override
        {
            if (!tree)
                return std::unexpected("no accessibility bus");
            return std::make_unique<FakeElement>(*tree);
        }
        std::optional<Node> tree;
    };

    inline TopWindow window(std::uint64_t id, ScreenEdges frame, bool own = false, bool shown = true)
    {
        return { .id = id, .process_id = 7, .own = own, .shown = shown, .frame = frame, .client = frame };
    }

    inline Node box(std::int32_t l, std::int32_t t, std::int32_t r, std::int32_t b, std::vector<Node> children = {})
    {
        return { ScreenEdges { l, t, r, b }, std::move(children) };
    }

}
