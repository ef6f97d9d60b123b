#include "app/second_start_relay.h"

namespace orvane::app {

void SecondStartRelay::deliver(platform::SecondStart start)
{
    std::lock_guard lock(m_mutex);
    if (!m_app) {
        m_pending.push_back(std::move(start));
        return;
    }
    post(std::move(start));
}

void SecondStartRelay::attach(App& app)
{
    std::lock_guard lock(m_mutex);
    m_app = &app;
    for (auto& start : m_pending)
        post(std::move(start));
    m_pending.clear();
}

void SecondStartRelay::detach()
{
    std::lock_guard lock(m_mutex);
    m_app = nullptr;
}

void SecondStartRelay::post(platform::SecondStart start)
{
    m_app->shell.run_on_main([this, start = std::move(start)] {
        App* app = nullptr;
        {
            std::lock_guard lock(m_mutex);
            app = m_app;
        }
        if (app && m_handler)
            m_handler(*app, start);
    });
}

}
