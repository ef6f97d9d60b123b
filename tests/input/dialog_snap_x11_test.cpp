// The dialog snap over real GTK message dialogs of this process, on an X
// server of the test's own with a window manager: the pointer must end up
// over the chosen button as GTK itself sees it (the button lights up under
// the pointer), and a dialog open before the call never gets it.

// gtk and gtest before Xlib: Xlib's macros (None, Status) would break them.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include "input/desktop/dialog_snap.h"

#include "capture/x_server.h"
#include "gtk_drops.h"
#include "platform/dialogs.h"

#include <cstdlib>
#include <future>
#include <thread>

namespace orvane::input {
namespace {

    using namespace std::chrono_literals;
    using Steady = std::chrono::steady_clock;

    struct Desk {
        testing::XServer server { 800, 600, { { "only", 0, 0, 800, 600 } }, true };
        bool gtk = false;
        std::unique_ptr<platform::Clock> clock = platform::make_linux_clock();
        std::unique_ptr<platform::Dialogs> dialogs;
        std::unique_ptr<platform::OwnDialogs> own;
        std::unique_ptr<platform::PointerWarp> pointer;

        Desk()
        {
            if (!server.ok())
                return;
            // GTK stays on the display it opens first.
            ::setenv("DISPLAY", server.name().c_str(), 1);
            gtk = gtk_init_check(nullptr, nullptr);
            dialogs = platform::make_linux_dialogs();
            own = platform::make_linux_own_dialogs();
            pointer = platform::make_linux_pointer_warp(server.name());
        }

        // The main thread is this test's: steps wait until its loop runs them.
        std::unique_ptr<DialogSnap> snapper()
        {
            return std::make_unique<DialogSnap>(DialogSnapSeams {
                .dialogs = *own,
                .pointer = *pointer,
                .clock = *clock,
                .on_main = [](std::function<void()> task) {
                    auto ran = std::make_shared<std::promise<void>>();
                    auto done = ran->get_future();
                    auto* call = new std::pair<std::function<void()>, std::shared_ptr<std::promise<void>>>(std::move(task), ran);
                    g_main_context_invoke_full(
                        nullptr, G_PRIORITY_DEFAULT,
                        [](gpointer data) -> gboolean {
                            auto* c = static_cast<decltype(call)>(data);
                            c->first();
                            c->second->set_value();
                            return G_SOURCE_REMOVE;
                        },
                        call, [](gpointer data) { delete static_cast<decltype(call)>(data); });
                    return done.wait_for(1500ms) == std::future_status::ready;
                },
                .log = {},
            });
        }

        // Runs the loop until `test` holds or `bound` has passed.
        bool pump_until(const std::function<bool()>& test, std::chrono::milliseconds bound)
        {
            return testing::pump_until(test, bound);
        }

        GtkWindow* open(const char* title)
        {
            dialogs->show_message({ .title = title,
                                      .message = "Delete the capture?",
                                      .kind = platform::MessageKind::warning,
                                      .buttons = { "Delete", "Cancel" } },
                [](std::optional<std::size_t>) {});
            GtkWindow* found = nullptr;
            pump_until(
                [&] {
                    GList* windows = gtk_window_list_toplevels();
                    for (GList* item = windows; item; item = item->next)
                        if (GTK_IS_DIALOG(item->data) && gtk_widget_get_mapped(GTK_WIDGET(item->data))
                            && g_strcmp0(gtk_window_get_title(GTK_WINDOW(item->data)), title) == 0)
                            found = GTK_WINDOW(item->data);
                    g_list_free(windows);
                    return found != nullptr;
                },
                5000ms);
            return found;
        }

        static GtkWidget* button_labelled(GtkWidget* widget, const char* label)
        {
            if (GTK_IS_BUTTON(widget) && g_strcmp0(gtk_button_get_label(GTK_BUTTON(widget)), label) == 0)
                return widget;
            GtkWidget* found = nullptr;
            if (GTK_IS_CONTAINER(widget)) {
                GList* children = gtk_container_get_children(GTK_CONTAINER(widget));
                for (GList* item = children; item && !found; item = item->next)
                    found = button_labelled(GTK_WIDGET(item->data), label);
                g_list_free(children);
            }
            // The action area is deprecated, but it is where a dialog without
            // a header bar keeps its buttons.
            G_GNUC_BEGIN_IGNORE_DEPRECATIONS
            if (!found && GTK_IS_DIALOG(widget))
                found = button_labelled(gtk_dialog_get_action_area(GTK_DIALOG(widget)), label);
            G_GNUC_END_IGNORE_DEPRECATIONS
            return found;
        }

        static bool lit(GtkWidget* button) { return gtk_widget_get_state_flags(button) & GTK_STATE_FLAG_PRELIGHT; }
    };

    TEST(DialogSnapX11, ThePointerLandsOnTheButtonOfADialogOpenedAfterTheCall)
    {
        struct Case {
            const char* title;
            bool prefer_cancel;
            const char* button;
        } cases[] = {
            { "Confirm deletion", true, "Cancel" },
            { "Confirm again", false, "Delete" },
        };
        Desk desk;
        ASSERT_TRUE(desk.server.ok()) << desk.server.error();
        ASSERT_TRUE(desk.gtk);
        for (const auto& c : cases) {
            SCOPED_TRACE(c.title);
            desk.pointer->move_to({ 5, 5 });
            auto snap = desk.snapper();
            snap->snap(c.prefer_cancel);
            GtkWindow* dialog = desk.open(c.title);
            ASSERT_NE(dialog, nullptr);
            GtkWidget* button = Desk::button_labelled(GTK_WIDGET(dialog), c.button);
            ASSERT_NE(button, nullptr);
            EXPECT_TRUE(desk.pump_until([&] { return Desk::lit(button); }, 3000ms)) << "the pointer is not on " << c.button;
            if (c.prefer_cancel) {
                EXPECT_TRUE(gtk_widget_has_focus(button));
                EXPECT_EQ(gtk_window_get_default_widget(dialog), button) << "Enter would not cancel";
            }
            // Its watch ends with the landing; the dialog goes with a response.
            desk.pump_until([] { return false; }, 50ms);
            snap.reset();
            gtk_dialog_response(GTK_DIALOG(dialog), 1);
            desk.pump_until([] { return false; }, 100ms);
        }
    }

    TEST(DialogSnapX11, ADialogOpenBeforeTheCallNeverGetsThePointer)
    {
        Desk desk;
        ASSERT_TRUE(desk.server.ok()) << desk.server.error();
        ASSERT_TRUE(desk.gtk);
        GtkWindow* dialog = desk.open("Already open");
        ASSERT_NE(dialog, nullptr);
        desk.pointer->move_to({ 5, 5 });
        auto snap = desk.snapper();
        auto called = Steady::now();
        snap->snap(true);
        // The watch runs its 2 s and ends without a landing.
        desk.pump_until([&] { return Steady::now() - called > dialog_snap_watch + 300ms; }, 5000ms);
        snap.reset();
        auto at = desk.pointer->position();
        ASSERT_TRUE(at);
        EXPECT_EQ(at->x, 5);
        EXPECT_EQ(at->y, 5);
    }

}
}
