// The frozen pixels' fast road to a page: a sealed memory file whose
// descriptor travels in a WebKit user message to the page's web process,
// where our extension reads it (webext/frozen_pixels_extension.cpp).

#include "shell/shell.h"
#include "platform/os_error.h"
#include "shell/shell_impl.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <gio/gunixfdlist.h>
#include <unistd.h>

namespace orvane::shell {

static_assert(frozen_pixels_page.starts_with(app_origin), "the extension serves a page of the app's origin");

namespace {

    constexpr std::string_view extension_file = "liborvane_frozen_pixels.so";


}

bool holds_web_extension(std::string_view folder)
{
    std::error_code error;
    return !folder.empty() && std::filesystem::is_regular_file(std::filesystem::path(folder) / extension_file, error);
}

std::optional<std::string> web_extensions_directory(std::string_view exe)
{
    namespace fs = std::filesystem;
    auto const beside = fs::path(exe).parent_path();
    for (auto const& folder : { beside / "web-extensions", beside / ".." / "lib" / "orvane" / "web-extensions" }) {
        std::error_code error;
        if (holds_web_extension(folder.string()))
            return fs::weakly_canonical(folder, error).string();
    }
    return std::nullopt;
}

void Shell::send_frozen_pixels(std::string_view label, const base::SharedBytes& bytes, FrozenPixelsHeader header,
    std::function<void(PixelsHandOver)> done)
{
    auto finish = [done](PixelsHandOver outcome) {
        if (done)
            done(std::move(outcome));
    };
    // The message owns its own descriptor: the caller may close its file at
    // once; the memory lives until the web process has read and closed it.
    int fd = fcntl(bytes.fd(), F_DUPFD_CLOEXEC, 0);
    if (fd < 0) {
        auto why = platform::os_step_text("dup", errno);
        run_on_main([finish, why] { finish({ false, why }); });
        return;
    }
    auto* impl = m_impl.get();
    run_on_main([impl, label = std::string(label), fd, header, finish] {
        auto* window = impl->find(label);
        if (!window || !window->view) {
            ::close(fd);
            finish({ false, "no page " + label });
            return;
        }
        GUnixFDList* files = g_unix_fd_list_new_from_array(&fd, 1); // takes the descriptor
        auto* message = webkit_user_message_new_with_fd_list(std::string(frozen_pixels_message).c_str(),
            g_variant_new("(tuu)", guint64(header.number), guint32(header.width), guint32(header.height)), files);
        g_object_unref(files);
        auto* pending = new std::function<void(PixelsHandOver)>(finish);
        webkit_web_view_send_message_to_page(
            window->view, message, nullptr,
            [](GObject* source, GAsyncResult* result, gpointer data) {
                std::unique_ptr<std::function<void(PixelsHandOver)>> finish(
                    static_cast<std::function<void(PixelsHandOver)>*>(data));
                GError* error = nullptr;
                WebKitUserMessage* answer
                    = webkit_web_view_send_message_to_page_finish(WEBKIT_WEB_VIEW(source), result, &error);
                if (!answer) {
                    PixelsHandOver outcome { false, error ? error->message : "no answer" };
                    if (error)
                        g_error_free(error);
                    (*finish)(std::move(outcome));
                    return;
                }
                PixelsHandOver outcome { false, "an answer of the wrong type" };
                GVariant* params = webkit_user_message_get_parameters(answer);
                if (params && std::string_view(g_variant_get_type_string(params)) == frozen_pixels_reply_type) {
                    gboolean taken = FALSE;
                    const char* why = nullptr;
                    g_variant_get(params, "(b&s)", &taken, &why);
                    outcome = { bool(taken), why ? why : "" };
                }
                g_object_unref(answer);
                (*finish)(std::move(outcome));
            },
            pending);
    });
}

void Shell::send_frozen_pixels_ahead(std::string_view label, std::uint32_t width, std::uint32_t height)
{
    auto* impl = m_impl.get();
    run_on_main([impl, label = std::string(label), width, height] {
        auto* window = impl->find(label);
        if (!window || !window->view)
            return;
        auto* message = webkit_user_message_new(
            std::string(frozen_pixels_ahead_message).c_str(), g_variant_new("(uu)", guint32(width), guint32(height)));
        webkit_web_view_send_message_to_page(window->view, message, nullptr, nullptr, nullptr);
    });
}

}
