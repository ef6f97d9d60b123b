#include "commands/shell_bridge.h"

namespace orvane::commands {

void dispatch_page_call(Dispatcher& dispatcher, const shell::InvokeRequest& request, shell::InvokeResponder responder)
{
    dispatcher.dispatch(
        InvokeRequest { request.command, request.args_json, PayloadForm::json, request.window_label, request.origin },
        [responder = std::move(responder)](Reply reply) {
            if (reply.status == ReplyStatus::ok)
                responder.resolve(std::move(reply.text));
            else
                responder.reject(std::move(reply.text));
        });
}

}
