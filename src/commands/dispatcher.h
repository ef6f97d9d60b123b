#pragma once

// The command dispatcher: the one entry through which every page call reaches
// the back end. The shell hands it each call with a responder; the dispatcher
// finds the command by its exact name and answers exactly once:
//   - an unknown name: the error "Command <name as sent> not found";
//   - a page of another origin than the application's: refused, nothing run;
//   - sync and inline commands: decoded, run and answered before dispatch returns;
//   - async and offmain commands: queued on the worker pool, answered from there.
// An exception escaping a body is logged as a panic and answered with an error;
// the dispatcher serves on. Payloads are never logged.

#include "commands/arg_reader.h"
#include "commands/bodies.generated.h"
#include "commands/reply.h"

#include <functional>
#include <memory>
#include <string>

namespace orvane::commands {

class StateRegistry;
class ChannelSink;
class WorkerPool;

struct InvokeRequest {
    std::string name;
    // The JSON arguments as the page sent them ("" counts as no keys).
    std::string payload;
    PayloadForm form = PayloadForm::json;
    // The label of the calling window; empty when the call came from a webview
    // that is not a window's own page.
    std::string window_label;
    // The origin of the calling page.
    std::string origin;
};

// Receives the one reply of a call. Called exactly once, from the dispatching
// thread or a worker thread; the shell moves it to its main loop.
using Responder = std::function<void(Reply)>;

enum class Dispatched {
    none,
    // The name is a command; its reply is sent or will be.
    handled,
    // No command bears the name; the not-found error was sent.
    not_found,
    // The call came from a page of another origin; an error was sent.
    refused,
};

struct DispatcherOptions {
    // The managed state (not owned); must outlive the dispatcher.
    StateRegistry* states = nullptr;
    // The shell's page channels (not owned; commands::ShellChannels in the
    // application); null refuses every channel argument.
    ChannelSink* channels = nullptr;
    // Calls from any other origin are refused; empty accepts every origin
    // (transport-free tests).
    std::string app_origin;
    std::size_t worker_threads = 4;
};

class Dispatcher {
public:
    Dispatcher(Bodies bodies, DispatcherOptions options);
    // Waits for the queued async calls to finish and answer.
    ~Dispatcher();
    Dispatcher(const Dispatcher&) = delete;
    Dispatcher& operator=(const Dispatcher&) = delete;

    // Answers the call exactly once through `respond` (see the file comment).
    // Any thread; calls may overlap.
    Dispatched dispatch(InvokeRequest request, Responder respond);

private:
    void run(const struct CommandEntry& entry, const InvokeRequest& request, const Responder& respond) const;

    Bodies m_bodies;
    DispatcherOptions m_options;
    std::unique_ptr<WorkerPool> m_pool;
};

}
