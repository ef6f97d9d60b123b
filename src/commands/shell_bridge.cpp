#include "commands/shell_bridge.h"

#include "shell/shell.h"

namespace orvane::commands {

static_assert(channel_prefix == shell::channel_prefix, "pages write one channel form for both layers");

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

bool ShellChannels::belongs_to(std::string_view window_label, std::uint64_t id) const
{
    return m_shell.has_page_channel(window_label, id);
}

void ShellChannels::send(std::string_view window_label, std::uint64_t id, std::string json_text)
{
    m_shell.send_to_page_channel(window_label, id, std::move(json_text));
}

}
