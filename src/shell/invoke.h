#pragma once

// The command path between the pages and the back end: what a page's
// `invoke(cmd, args)` hands to the application, and how the application
// answers it. Free of GTK types, so any subsystem may include it.

#include <functional>
#include <memory>
#include <string>

namespace orvane::shell {

// One command call of a page.
struct InvokeRequest {
    std::string command;     // "capture_region", "plugin:window|minimize", ...
    std::string args_json;   // the page's argument object as JSON text, exactly as sent ("{}" when none)
    std::string window_label; // label of the calling window ("main", "pin_3", ...)
    std::string origin;      // origin of the calling page ("orvane://localhost" for the app's own pages)
};

// Answers one command call. Copies share one answer: the first `resolve` or
// `reject` wins and later ones are ignored. Callable from any thread; the
// answer reaches the page through the main thread. When the last copy is
// destroyed without an answer, the page's promise is rejected with
// "command ended without an answer", so a page never waits forever.
class InvokeResponder {
public:
    using Deliver = std::function<void(bool ok, std::string text)>;

    // `deliver` runs at most once, on whatever thread answers; the shell's
    // deliver posts to the main thread itself.
    explicit InvokeResponder(Deliver deliver);

    // Resolves the page's promise with the JSON value in `json_result`
    // ("null" for no value). Text that is not JSON makes the page's promise
    // reject with the parse error.
    void resolve(std::string json_result) const;
    // Rejects the page's promise with `error_text`, unchanged.
    void reject(std::string error_text) const;
    // True once an answer was given.
    bool answered() const;

private:
    struct State;
    std::shared_ptr<State> m_state;
};

// The application's one command handler. Called on the main thread for every
// call of every page of the app's own origin (calls from other origins never
// reach it and get no answer). It may answer at once or keep the responder and
// answer later from any thread (async commands answer from the worker pool).
using InvokeHandler = std::function<void(InvokeRequest const&, InvokeResponder)>;

}
