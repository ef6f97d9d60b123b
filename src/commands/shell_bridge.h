#pragma once

// Joins the shell's command path to the dispatcher: the application's invoke
// handler passes each page call here.

#include "commands/dispatcher.h"
#include "shell/invoke.h"

namespace orvane::commands {

// Dispatches one page call; its one reply resolves the page's promise with the
// JSON result or rejects it with the error text, unchanged. Main thread (any
// thread works); async replies reach the responder from a worker.
void dispatch_page_call(Dispatcher& dispatcher, const shell::InvokeRequest& request, shell::InvokeResponder responder);

}
