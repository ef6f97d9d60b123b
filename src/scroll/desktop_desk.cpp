#include "scroll/desktop_desk.h"

#include <cmath>

namespace orvane::scroll {

namespace {

    std::optional<double> valid(double value)
    {
        if (!std::isfinite(value) || value < 0 || value > 100)
            return std::nullopt;
        return value;
    }

    class ServiceScroller final : public Scroller {
    public:
        explicit ServiceScroller(std::unique_ptr<platform::AccessibleScroller> scroller)
            : m_scroller(std::move(scroller))
        {
        }
        std::optional<double> vertical_percent() override
        {
            auto position = m_scroller->position();
            return position ? valid(position->percent) : std::nullopt;
        }
        std::optional<double> view_size() override
        {
            auto position = m_scroller->position();
            return position ? valid(position->view) : std::nullopt;
        }
        bool set_vertical_percent(double percent) override { return m_scroller->set_percent(percent); }

    private:
        std::unique_ptr<platform::AccessibleScroller> m_scroller;
    };

    bool holds(const platform::ScreenEdges& edges, ScreenPoint at)
    {
        return at.x >= edges.left && at.x < edges.right && at.y >= edges.top && at.y < edges.bottom;
    }

    class DesktopDesk final : public ScrollDesk {
    public:
        explicit DesktopDesk(DesktopServices services)
            : m_services(std::move(services))
        {
        }

        std::expected<RgbaImage, std::string> grab(const Region& region) override
        {
            if (!target_still_there(region))
                return std::unexpected(std::string("the window under the region closed"));
            auto frame = m_services.grab(region);
            if (frame && m_services.dump)
                m_services.dump->keep(*frame, m_services.log);
            return frame;
        }

        void sleep_for(std::chrono::milliseconds duration) override
        {
            if (!m_services.sleep) {
                m_services.clock.sleep_for(duration);
                return;
            }
            if (!m_services.sleep(duration) && m_services.controls)
                m_services.controls->request_abort();
        }

        std::chrono::steady_clock::time_point now() override { return m_services.clock.monotonic_now(); }

        bool post_wheel(ScreenPoint at, int notches) override
        {
            return m_services.platform.input && m_services.platform.input->post_wheel({ at.x, at.y }, notches);
        }

        void send_wheel(int notches) override
        {
            if (m_services.platform.input)
                m_services.platform.input->send_wheel(notches);
        }

        std::optional<ScreenPoint> pointer() override
        {
            auto at = m_services.platform.pointer ? m_services.platform.pointer->position() : std::nullopt;
            if (!at)
                return std::nullopt;
            return ScreenPoint { at->x, at->y };
        }

        void move_pointer(ScreenPoint at) override
        {
            if (m_services.platform.pointer)
                m_services.platform.pointer->move_to({ at.x, at.y });
        }

        void tap_key(NavigationKey key) override
        {
            if (m_services.platform.input)
                m_services.platform.input->tap_key(key == NavigationKey::end ? platform::NavigationKey::end
                        : key == NavigationKey::home                ? platform::NavigationKey::home
                                                                    : platform::NavigationKey::none);
        }

        bool bring_to_front(ScreenPoint at) override
        {
            auto window = window_at(at);
            if (!window || !m_services.platform.desktop || !m_services.platform.manager)
                return false;
            if (m_services.platform.desktop->active_window() == window->id)
                return false;
            m_services.platform.manager->activate(window->id);
            return true;
        }

        std::unique_ptr<Scroller> find_scroller(ScreenPoint at, unsigned skip) override
        {
            auto window = window_at(at);
            if (!window || !m_services.platform.accessibility)
                return nullptr;
            auto found = m_services.platform.accessibility->vertical_scroller(*window, { at.x, at.y }, skip);
            if (!found)
                return nullptr;
            return std::make_unique<ServiceScroller>(std::move(*found));
        }

    private:
        // The window under the region's centre at the first grab: once it
        // is gone the grabs show whatever lay behind it, which is not the
        // page any more.
        bool target_still_there(const Region& region)
        {
            if (!m_services.platform.desktop)
                return true;
            if (!m_target) {
                auto window = window_at({ region.x + region.width / 2, region.y + region.height / 2 });
                m_target = window ? window->id : 0;
            }
            return *m_target == 0 || m_services.platform.desktop->frame_bounds(*m_target).has_value();
        }

        // The topmost shown window of another program under the point.
        std::optional<platform::TopWindow> window_at(ScreenPoint at)
        {
            if (!m_services.platform.windows)
                return std::nullopt;
            auto windows = m_services.platform.windows->top_windows();
            if (!windows)
                return std::nullopt;
            for (const auto& window : *windows)
                if (window.shown && holds(window.frame, at))
                    return window.own ? std::nullopt : std::optional(window);
            return std::nullopt;
        }

        DesktopServices m_services;
        std::optional<std::uint64_t> m_target;
    };

}

std::unique_ptr<ScrollDesk> make_desktop_desk(DesktopServices services)
{
    return std::make_unique<DesktopDesk>(std::move(services));
}

}
