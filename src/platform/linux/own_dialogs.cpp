#include "platform/own_dialogs.h"

#include <gtk/gtk.h>

#include <algorithm>
#include <functional>

namespace orvane::platform {

namespace {

    std::uint64_t id_of(const void* object) { return std::uint64_t(reinterpret_cast<std::uintptr_t>(object)); }

    // Every widget below `widget`, its dialog's internal children included.
    void walk(GtkWidget* widget, const std::function<void(GtkWidget*)>& visit)
    {
        visit(widget);
        if (!GTK_IS_CONTAINER(widget))
            return;
        GList* children = nullptr;
        gtk_container_forall(
            GTK_CONTAINER(widget),
            [](GtkWidget* child, gpointer list) {
                *static_cast<GList**>(list) = g_list_append(*static_cast<GList**>(list), child);
            },
            &children);
        for (GList* item = children; item; item = item->next)
            walk(GTK_WIDGET(item->data), visit);
        g_list_free(children);
    }

    std::vector<GtkDialog*> mapped_dialogs()
    {
        std::vector<GtkDialog*> out;
        GList* windows = gtk_window_list_toplevels();
        for (GList* item = windows; item; item = item->next)
            if (GTK_IS_DIALOG(item->data) && gtk_widget_get_mapped(GTK_WIDGET(item->data)))
                out.push_back(GTK_DIALOG(item->data));
        g_list_free(windows);
        return out;
    }

    GtkDialog* dialog_named(std::uint64_t id)
    {
        for (auto* dialog : mapped_dialogs())
            if (id_of(dialog) == id)
                return dialog;
        return nullptr;
    }

    // A control of a shown dialog; null when it is gone.
    GtkWidget* control_named(std::uint64_t id)
    {
        GtkWidget* found = nullptr;
        for (auto* dialog : mapped_dialogs())
            walk(GTK_WIDGET(dialog), [&](GtkWidget* widget) {
                if (id_of(widget) == id)
                    found = widget;
            });
        return found;
    }

    // The control's area on the screen in physical pixels.
    std::optional<ScreenRect> screen_area(GtkWidget* widget)
    {
        GtkWidget* top = gtk_widget_get_toplevel(widget);
        GdkWindow* window = gtk_widget_get_window(top);
        if (!window || !gtk_widget_get_mapped(widget))
            return std::nullopt;
        int x = 0, y = 0, origin_x = 0, origin_y = 0;
        if (!gtk_widget_translate_coordinates(widget, top, 0, 0, &x, &y))
            return std::nullopt;
        gdk_window_get_origin(window, &origin_x, &origin_y);
        int scale = gtk_widget_get_scale_factor(widget);
        return ScreenRect { (origin_x + x) * scale, (origin_y + y) * scale,
            std::uint32_t(std::max(0, gtk_widget_get_allocated_width(widget) * scale)),
            std::uint32_t(std::max(0, gtk_widget_get_allocated_height(widget) * scale)) };
    }

    // The label a button shows: its own, or that of a label inside it.
    std::string button_text(GtkWidget* button)
    {
        if (const char* own = gtk_button_get_label(GTK_BUTTON(button)))
            return own;
        std::string found;
        walk(button, [&](GtkWidget* widget) {
            if (found.empty() && GTK_IS_LABEL(widget))
                found = gtk_label_get_label(GTK_LABEL(widget));
        });
        return found;
    }

    ButtonRole role_of(GtkDialog* dialog, GtkWidget* button)
    {
        switch (gtk_dialog_get_response_for_widget(dialog, button)) {
        case GTK_RESPONSE_CANCEL:
        case GTK_RESPONSE_NO:
        case GTK_RESPONSE_CLOSE:
            return ButtonRole::cancel;
        case GTK_RESPONSE_OK:
        case GTK_RESPONSE_ACCEPT:
        case GTK_RESPONSE_YES:
            return ButtonRole::affirmative;
        default:
            break;
        }
        return gtk_window_get_default_widget(GTK_WINDOW(dialog)) == button ? ButtonRole::affirmative : ButtonRole::none;
    }

    class GtkOwnDialogs final : public OwnDialogs {
    public:
        std::vector<std::uint64_t> shown_dialogs() override
        {
            std::vector<std::uint64_t> out;
            for (auto* dialog : mapped_dialogs())
                out.push_back(id_of(dialog));
            return out;
        }

        std::vector<DialogButton> buttons(std::uint64_t id) override
        {
            std::vector<DialogButton> out;
            GtkDialog* dialog = dialog_named(id);
            if (!dialog)
                return out;
            walk(GTK_WIDGET(dialog), [&](GtkWidget* widget) {
                if (!GTK_IS_BUTTON(widget) || !gtk_widget_is_visible(widget))
                    return;
                auto area = screen_area(widget);
                out.push_back({ id_of(widget), button_text(widget), area ? area->x : 0, role_of(dialog, widget) });
            });
            return out;
        }

        std::uint64_t focused_control(std::uint64_t id) override
        {
            GtkDialog* dialog = dialog_named(id);
            if (!dialog)
                return 0;
            GtkWidget* focus = gtk_window_get_focus(GTK_WINDOW(dialog));
            return focus && gtk_widget_is_ancestor(focus, GTK_WIDGET(dialog)) ? id_of(focus) : 0;
        }

        std::optional<DesktopPoint> control_centre(std::uint64_t id) override
        {
            GtkWidget* control = control_named(id);
            if (!control || !gtk_widget_is_visible(control))
                return std::nullopt;
            auto area = screen_area(control);
            if (!area || area->width == 0 || area->height == 0)
                return std::nullopt;
            return DesktopPoint { area->x + std::int32_t(area->width) / 2, area->y + std::int32_t(area->height) / 2 };
        }

        void make_default_and_focus(std::uint64_t dialog_id, std::uint64_t button_id) override
        {
            GtkDialog* dialog = dialog_named(dialog_id);
            GtkWidget* button = control_named(button_id);
            if (!dialog || !button || !gtk_widget_is_ancestor(button, GTK_WIDGET(dialog)))
                return;
            gtk_widget_set_can_default(button, TRUE);
            gtk_window_set_default(GTK_WINDOW(dialog), button);
            gtk_widget_grab_focus(button);
        }
    };

}

std::unique_ptr<OwnDialogs> make_linux_own_dialogs()
{
    return std::make_unique<GtkOwnDialogs>();
}

}
