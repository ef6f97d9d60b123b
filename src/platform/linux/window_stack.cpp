#include "platform/window_stack.h"

#include "platform/linux/ewmh_reader.h"

#include <mutex>
#include <unistd.h>

namespace orvane::platform {

namespace {

    class XWindowStack final : public WindowStack {
    public:
        explicit XWindowStack(std::string display_name)
            : m_reader(std::move(display_name))
        {
        }

        std::expected<std::vector<TopWindow>, std::string> top_windows() override
        {
            std::lock_guard lock(m_mutex);
            if (!m_reader.connect())
                return std::unexpected("cannot open the X display to list its windows");
            auto stacking = m_reader.stacking();
            std::vector<TopWindow> windows;
            windows.reserve(stacking.size());
            auto own_pid = std::uint32_t(getpid());
            // The lists run bottom to top.
            for (auto it = stacking.rbegin(); it != stacking.rend(); ++it) {
                TopWindow window;
                window.id = *it;
                window.process_id = m_reader.pid(*it);
                window.own = window.process_id == own_pid;
                window.look = m_reader.look(*it);
                window.shown = window.look.mapped && !window.look.minimised;
                if (auto area = m_reader.area(*it)) {
                    window.client = edges_of(area->client);
                    window.frame = edges_of(area->frame);
                }
                windows.push_back(std::move(window));
            }
            return windows;
        }

    private:
        std::mutex m_mutex;
        EwmhReader m_reader;
    };

}

std::unique_ptr<WindowStack> make_linux_window_stack(std::string display_name)
{
    return std::make_unique<XWindowStack>(std::move(display_name));
}

}
