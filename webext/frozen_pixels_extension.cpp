// The web process side of the overlay's shared-memory pixels. Loaded into the
// one web process all our pages share, it answers three message names. For the
// overlay page alone it reads the sealed memory file the back end sent into an
// ArrayBuffer and calls the function the page registered with it, so the
// frozen screen reaches the page without WebKit's chunked scheme stream; told
// the size at the session's start, it readies that buffer beforehand. On
// any of our pages it runs the full garbage collection the shell asks for
// once the pages are quiet (shell/page_garbage.h). It exposes nothing to
// scripts itself; every other message is left to WebKit, which tells the
// sender no one handled it. With each collection it also gives back the GL
// driver's cold library pages (shell/driver_pages.h). First of all it gives the web process back the GL
// variables the UI process changed for itself (shell/ui_process_gl.h), as
// the web process needs its GL driver for its own display.

#include "platform/memory_hints.h"
#include "shell/driver_pages.h"
#include "shell/frozen_pixels_message.h"
#include "shell/page_garbage.h"
#include "shell/ui_process_gl.h"

#include <JavaScriptCore/JavaScript.h>
#include <dlfcn.h>
#include <gio/gunixfdlist.h>
#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>
#include <webkit2/webkit-web-extension.h>

#include <chrono>
#include <string>

namespace {

using namespace orvane::shell;

// The page's main frame's script context in the default world, kept on the
// page as it is made anew for each document the page loads.
constexpr char page_context_key[] = "orvane-main-world";
// The buffer readied for the next pixels (AheadBuffer), kept on the page.
constexpr char ahead_buffer_key[] = "orvane-pixels-ahead";
// How long a readied buffer waits for its pixels before it is let go.
constexpr guint ahead_life_seconds = 3;

// A typed array of the page's whose pages were put in place ahead of the
// pixels: a screen's worth of fresh pages costs tens of milliseconds of
// faults when the read touches them first, and the back end is still
// grabbing the screen when the size is known.
struct AheadBuffer {
    JSCContext* context = nullptr;
    JSCValue* array = nullptr;
    std::size_t size = 0;
    guint timeout = 0;
};

void free_ahead(gpointer data)
{
    auto* ahead = static_cast<AheadBuffer*>(data);
    if (ahead->timeout)
        g_source_remove(ahead->timeout);
    g_object_unref(ahead->array);
    g_object_unref(ahead->context);
    delete ahead;
}

// The readied array for `size` bytes in `context`, handed over once; the
// page's, to be released by the caller. None when none fits.
JSCValue* take_ahead(WebKitWebPage* page, JSCContext* context, std::size_t size)
{
    auto* ahead = static_cast<AheadBuffer*>(g_object_get_data(G_OBJECT(page), ahead_buffer_key));
    if (!ahead)
        return nullptr;
    JSCValue* array = ahead->context == context && ahead->size == size ? g_object_ref(ahead->array) : nullptr;
    g_object_set_data(G_OBJECT(page), ahead_buffer_key, nullptr);
    return array;
}

// The page readies what it paints the pixels into, if it asked to hear.
void tell_page_ahead(JSCContext* context, guint32 width, guint32 height)
{
    JSCValue* hook = jsc_context_get_value(context, std::string(frozen_pixels_ahead_receiver).c_str());
    if (hook && jsc_value_is_function(hook)) {
        if (JSCValue* result
            = jsc_value_function_call(hook, G_TYPE_UINT, width, G_TYPE_UINT, height, G_TYPE_NONE))
            g_object_unref(result);
        if (jsc_context_get_exception(context))
            jsc_context_clear_exception(context);
    }
    if (hook)
        g_object_unref(hook);
}

gboolean on_pixels_ahead(WebKitWebPage* page, WebKitUserMessage* message)
{
    GVariant* params = webkit_user_message_get_parameters(message);
    auto* context = static_cast<JSCContext*>(g_object_get_data(G_OBJECT(page), page_context_key));
    const char* uri = webkit_web_page_get_uri(page);
    if (!params || std::string_view(g_variant_get_type_string(params)) != frozen_pixels_ahead_params_type || !context
        || !is_frozen_pixels_page(uri ? uri : ""))
        return TRUE;
    guint32 width = 0;
    guint32 height = 0;
    g_variant_get(params, "(uu)", &width, &height);
    auto size = frozen_pixels_size(width, height);
    g_object_set_data(G_OBJECT(page), ahead_buffer_key, nullptr);
    if (!size)
        return TRUE;
    JSCValue* array = jsc_value_new_typed_array(context, JSC_TYPED_ARRAY_UINT8, std::size_t(*size));
    if (!array)
        return TRUE;
    gsize length = 0;
    auto* data = static_cast<char*>(jsc_value_typed_array_get_data(array, &length));
    if (!data || length != *size) {
        g_object_unref(array);
        return TRUE;
    }
    orvane::platform::put_pages_in_place(data, length);
    tell_page_ahead(context, width, height);
    auto* ahead = new AheadBuffer { static_cast<JSCContext*>(g_object_ref(context)), array, std::size_t(length), 0 };
    g_object_set_data_full(G_OBJECT(page), ahead_buffer_key, ahead, free_ahead);
    ahead->timeout = g_timeout_add_seconds(ahead_life_seconds, [](gpointer data) -> gboolean {
        auto* page = static_cast<WebKitWebPage*>(data);
        if (auto* held = static_cast<AheadBuffer*>(g_object_get_data(G_OBJECT(page), ahead_buffer_key)))
            held->timeout = 0;
        g_object_set_data(G_OBJECT(page), ahead_buffer_key, nullptr);
        return G_SOURCE_REMOVE;
    }, page);
    return TRUE;
}

void reply(WebKitUserMessage* message, bool taken, std::string const& why)
{
    auto* answer = webkit_user_message_new(
        std::string(frozen_pixels_message).c_str(), g_variant_new("(bs)", taken, why.c_str()));
    webkit_user_message_send_reply(message, answer);
}

// The buffer readied ahead for these pixels, else a new one.
JSCValue* buffer_for(WebKitWebPage* page, JSCContext* context, std::size_t size)
{
    if (JSCValue* ahead = take_ahead(page, context, size))
        return ahead;
    return jsc_value_new_typed_array(context, JSC_TYPED_ARRAY_UINT8, size);
}

// Reads the file into a buffer of the page's and hands it to the page's
// receiver; answers why not when it cannot.
std::string hand_to_page(WebKitWebPage* page, FrozenPixelsHeader const& header, int fd, std::size_t size)
{
    auto* context = static_cast<JSCContext*>(g_object_get_data(G_OBJECT(page), page_context_key));
    if (!context)
        return "the page has no script context";
    g_object_ref(context);
    std::string why;
    JSCValue* receiver = jsc_context_get_value(context, std::string(frozen_pixels_receiver).c_str());
    if (!receiver || !jsc_value_is_function(receiver)) {
        why = "the page registered no receiver";
    } else if (JSCValue* array = buffer_for(page, context, size)) {
        // JavaScriptCore keeps every ArrayBuffer's bytes in its own cage, and
        // the web process forbids opening the cage for outside memory (an
        // ArrayBuffer over the mapping aborts the process), so the file is
        // read into a buffer of the page's own: one copy inside the kernel,
        // with no stream and no message per chunk. The descriptor goes once
        // it is read, so the shared memory lives no longer than the send.
        gsize length = 0;
        auto* into = static_cast<char*>(jsc_value_typed_array_get_data(array, &length));
        std::size_t done = 0;
        while (into && done < size) {
            auto got = pread(fd, into + done, size - done, off_t(done));
            if (got < 0 && errno == EINTR)
                continue;
            if (got <= 0)
                break;
            done += std::size_t(got);
        }
        if (!into || length != size || done != size) {
            why = "the file could not be read whole";
        } else {
            JSCValue* buffer = jsc_value_typed_array_get_buffer(array);
            JSCValue* result = jsc_value_function_call(receiver, G_TYPE_DOUBLE, double(header.number), G_TYPE_UINT,
                guint(header.width), G_TYPE_UINT, guint(header.height), JSC_TYPE_VALUE, buffer, G_TYPE_NONE);
            if (JSCException* thrown = jsc_context_get_exception(context)) {
                why = std::string("the receiver threw: ") + jsc_exception_get_message(thrown);
                jsc_context_clear_exception(context);
            } else if (!result || !jsc_value_is_boolean(result) || !jsc_value_to_boolean(result)) {
                why = "the page refused the pixels";
            }
            if (result)
                g_object_unref(result);
            g_object_unref(buffer);
        }
        g_object_unref(array);
    } else {
        why = "no buffer of that size";
    }
    if (receiver)
        g_object_unref(receiver);
    g_object_unref(context);
    return why;
}

// A full collection now. The engine's public call only hints that garbage
// was left and often collects nothing; the synchronous one is exported by
// every engine build we know but declared in no public header, so it is
// looked up, and the hint stands in where it is missing.
void collect_garbage(WebKitWebPage* page)
{
    using Collect = void (*)(JSContextRef);
    static auto const full = reinterpret_cast<Collect>(dlsym(RTLD_DEFAULT, "JSSynchronousGarbageCollectForDebugging"));
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    JSGlobalContextRef context = webkit_frame_get_javascript_global_context(webkit_web_page_get_main_frame(page));
    G_GNUC_END_IGNORE_DEPRECATIONS
    if (!context)
        return;
    (full ? full : JSGarbageCollect)(context);
}

gboolean on_collect_garbage(WebKitWebPage* page, WebKitUserMessage* message)
{
    auto const start = std::chrono::steady_clock::now();
    collect_garbage(page);
    // The same quiet moment suits the driver's start-up pages: a page the
    // driver touched since comes back once and goes again here.
    for (auto const library : cold_driver_libraries)
        drop_clean_library_pages(library);
    auto const took = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start);
    webkit_user_message_send_reply(message,
        webkit_user_message_new(std::string(collect_garbage_message).c_str(),
            g_variant_new("(t)", guint64(took.count()))));
    return TRUE;
}

gboolean on_message(WebKitWebPage* page, WebKitUserMessage* message, gpointer)
{
    std::string_view const name = webkit_user_message_get_name(message);
    if (name == collect_garbage_message)
        return on_collect_garbage(page, message);
    if (name == frozen_pixels_ahead_message)
        return on_pixels_ahead(page, message);
    if (name != frozen_pixels_message)
        return FALSE;
    GVariant* params = webkit_user_message_get_parameters(message);
    FrozenPixelsArrival arrival {
        .name = name,
        .page_uri = webkit_web_page_get_uri(page) ? webkit_web_page_get_uri(page) : "",
        .params_type = params ? g_variant_get_type_string(params) : "",
    };
    if (params && arrival.params_type == frozen_pixels_params_type) {
        guint64 number = 0;
        guint32 width = 0;
        guint32 height = 0;
        g_variant_get(params, "(tuu)", &number, &width, &height);
        arrival.header = { number, width, height };
    }
    GUnixFDList* files = webkit_user_message_get_fd_list(message);
    arrival.files = files ? g_unix_fd_list_get_length(files) : 0;
    int fd = -1;
    if (arrival.files == 1) {
        fd = g_unix_fd_list_get(files, 0, nullptr);
        struct stat st {};
        if (fd >= 0 && fstat(fd, &st) == 0)
            arrival.file_size = st.st_size;
    }
    std::string why;
    if (auto checked = check_frozen_pixels(arrival); !checked)
        why = checked.error();
    else
        why = hand_to_page(page, arrival.header, fd, std::size_t(arrival.file_size));
    if (fd >= 0)
        close(fd);
    reply(message, why.empty(), why);
    return TRUE;
}

void on_page_created(WebKitWebExtension*, WebKitWebPage* page, gpointer)
{
    g_signal_connect(page, "user-message-received", G_CALLBACK(on_message), nullptr);
}

void on_window_object_cleared(WebKitScriptWorld* world, WebKitWebPage* page, WebKitFrame* frame, gpointer)
{
    if (!webkit_frame_is_main_frame(frame))
        return;
    g_object_set_data_full(G_OBJECT(page), page_context_key,
        webkit_frame_get_js_context_for_script_world(frame, world), g_object_unref);
}

}

extern "C" G_MODULE_EXPORT void webkit_web_extension_initialize_with_user_data(
    WebKitWebExtension* extension, GVariant const* user_data)
{
    restore_variables(saved_variables_from(user_data));
    g_signal_connect(extension, "page-created", G_CALLBACK(on_page_created), nullptr);
    g_signal_connect(webkit_script_world_get_default(), "window-object-cleared", G_CALLBACK(on_window_object_cleared),
        nullptr);
}
