#include "commands/dispatcher.h"

#include "base/panic.h"
#include "commands/command_table.h"
#include "commands/worker_pool.h"

#include <fmt/format.h>

namespace orvane::commands {

Dispatcher::Dispatcher(Bodies bodies, DispatcherOptions options)
    : m_bodies(std::move(bodies))
    , m_options(std::move(options))
    , m_pool(std::make_unique<WorkerPool>(m_options.worker_threads))
{
}

Dispatcher::~Dispatcher()
{
    m_pool.reset();
}

Dispatched Dispatcher::dispatch(InvokeRequest request, Responder respond)
{
    const CommandEntry* entry = find_command(request.name);
    if (!entry) {
        respond(Reply::failure(fmt::format("Command {} not found", request.name)));
        return Dispatched::not_found;
    }
    if (!m_options.app_origin.empty() && request.origin != m_options.app_origin) {
        respond(Reply::failure(fmt::format("Command {} refused: the calling page is not one of the application's pages", request.name)));
        return Dispatched::refused;
    }
    if (entry->kind == CommandKind::async || entry->kind == CommandKind::offmain) {
        m_pool->post([this, entry, request = std::move(request), respond = std::move(respond)] {
            run(*entry, request, respond);
        });
    } else {
        run(*entry, request, respond);
    }
    return Dispatched::handled;
}

void Dispatcher::run(const CommandEntry& entry, const InvokeRequest& request, const Responder& respond) const
{
    CallInputs inputs {
        .command = entry.name,
        .form = request.form,
        .payload = request.payload,
        .window_label = request.window_label,
        .states = m_options.states,
        .channels = m_options.channels,
    };
    Reply reply;
    try {
        ArgReader reader(inputs);
        reply = entry.run(reader, m_bodies);
    } catch (...) {
        // The page still gets its one answer, and the next call is served.
        base::log_caught_panic();
        reply = Reply::failure(fmt::format("command {} failed: internal error", entry.name));
    }
    respond(std::move(reply));
}

}
