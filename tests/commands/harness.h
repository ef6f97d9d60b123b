#pragma once

// A transport-free caller of the dispatcher: sends (name, payload, window) and
// collects the replies, checking that every call is answered exactly once.

#include "commands/command_table.generated.h"
#include "commands/dispatcher.h"
#include "commands/state_registry.h"

#include <chrono>
#include <condition_variable>
#include <gtest/gtest.h>
#include <map>
#include <mutex>

namespace orvane::commands::testing {

class Harness {
public:
    explicit Harness(Bodies bodies = {}, DispatcherOptions options = {})
    {
        if (!options.states)
            options.states = &states;
        m_dispatcher = std::make_unique<Dispatcher>(std::move(bodies), std::move(options));
    }

    ~Harness()
    {
        // Joining the pool first lets late replies arrive before the count.
        m_dispatcher.reset();
        std::lock_guard lock(m_mutex);
        for (const auto& [call, count] : m_counts)
            EXPECT_EQ(count, 1) << "call " << call << " was answered " << count << " times";
    }

    struct Sent {
        std::size_t call = 0;
        Dispatched dispatched = Dispatched::none;
    };

    Sent send(std::string name, std::string payload, std::string window = "main", PayloadForm form = PayloadForm::json)
    {
        std::size_t call;
        {
            std::lock_guard lock(m_mutex);
            call = m_next++;
            m_counts[call] = 0;
        }
        auto dispatched = m_dispatcher->dispatch(
            InvokeRequest { std::move(name), std::move(payload), form, std::move(window), "orvane://localhost" },
            [this, call](Reply reply) {
                std::lock_guard lock(m_mutex);
                ++m_counts[call];
                m_replies.emplace(call, std::move(reply));
                m_order.push_back(call);
                m_changed.notify_all();
            });
        return { call, dispatched };
    }

    // Waits (at most 5 s) for the reply of `call`.
    Reply reply(std::size_t call)
    {
        std::unique_lock lock(m_mutex);
        bool came = m_changed.wait_for(lock, std::chrono::seconds(5), [&] { return m_replies.contains(call); });
        EXPECT_TRUE(came) << "no reply to call " << call;
        return came ? m_replies.find(call)->second : Reply {};
    }

    // Sends and waits: the reply as its JSON form ("null", "\"text\"", ...).
    std::string call(std::string name, std::string payload = "{}", std::string window = "main",
        PayloadForm form = PayloadForm::json)
    {
        return reply(send(std::move(name), std::move(payload), std::move(window), form).call).json();
    }

    // The error text of a call that must fail.
    std::string error(std::string name, std::string payload = "{}", std::string window = "main",
        PayloadForm form = PayloadForm::json)
    {
        Reply r = reply(send(std::move(name), std::move(payload), std::move(window), form).call);
        EXPECT_EQ(r.status, ReplyStatus::error) << r.text;
        return r.text;
    }

    std::vector<std::size_t> order()
    {
        std::lock_guard lock(m_mutex);
        return m_order;
    }

    StateRegistry states;

private:
    std::unique_ptr<Dispatcher> m_dispatcher;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::size_t m_next = 0;
    std::map<std::size_t, int> m_counts;
    std::multimap<std::size_t, Reply> m_replies;
    std::vector<std::size_t> m_order;
};

}
