#include "shell/invoke.h"

#include <atomic>
#include <utility>

namespace orvane::shell {

struct InvokeResponder::State {
    Deliver deliver;
    std::atomic<bool> answered { false };

    void answer(bool ok, std::string text)
    {
        if (answered.exchange(true))
            return;
        auto deliver_once = std::exchange(deliver, nullptr);
        if (deliver_once)
            deliver_once(ok, std::move(text));
    }

    ~State() { answer(false, "command ended without an answer"); }
};

InvokeResponder::InvokeResponder(Deliver deliver)
    : m_state(std::make_shared<State>())
{
    m_state->deliver = std::move(deliver);
}

void InvokeResponder::resolve(std::string json_result) const { m_state->answer(true, std::move(json_result)); }

void InvokeResponder::reject(std::string error_text) const { m_state->answer(false, std::move(error_text)); }

bool InvokeResponder::answered() const { return m_state->answered.load(); }

}
