#pragma once

#include "app/run.h"
#include "platform/single_instance.h"

#include <mutex>
#include <vector>

namespace orvane::app {

// Second starts arrive on the single-instance service's thread, possibly
// before the shell exists; they are kept until it does and then handed
// to the main thread in arrival order.
class SecondStartRelay {
public:
    explicit SecondStartRelay(SecondInstanceHandler handler)
        : m_handler(std::move(handler))
    {
    }

    // From the single-instance service's thread.
    void deliver(platform::SecondStart start);
    // The application exists: what was kept is handed over.
    void attach(App& app);
    // The application is going away: later starts are dropped.
    void detach();

private:
    void post(platform::SecondStart start);

    SecondInstanceHandler m_handler;
    std::mutex m_mutex;
    App* m_app = nullptr;
    std::vector<platform::SecondStart> m_pending;
};

}
