#pragma once

// Joins the shell's command path to the dispatcher: the application's invoke
// handler passes each page call here, and the dispatcher's page channels are
// the shell's.

#include "commands/channels.h"
#include "commands/dispatcher.h"
#include "shell/invoke.h"

namespace orvane::shell {
class Shell;
}

namespace orvane::commands {

// Dispatches one page call; its one reply resolves the page's promise with the
// JSON result or rejects it with the error text, unchanged. Main thread (any
// thread works); async replies reach the responder from a worker.
void dispatch_page_call(Dispatcher& dispatcher, const shell::InvokeRequest& request, shell::InvokeResponder responder);

// The shell's page channels as the dispatcher's channel sink
// (DispatcherOptions::channels): a channel belongs to a window when that
// window's current page passed it to a call, and messages reach that page in
// the order sent. Any thread; the shell must outlive it.
class ShellChannels final : public ChannelSink {
public:
    explicit ShellChannels(shell::Shell& shell)
        : m_shell(shell)
    {
    }
    bool belongs_to(std::string_view window_label, std::uint64_t id) const override;
    void send(std::string_view window_label, std::uint64_t id, std::string json_text) override;

private:
    shell::Shell& m_shell;
};

}
