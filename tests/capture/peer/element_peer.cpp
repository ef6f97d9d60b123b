// Another program's window for the element-rectangle tests: a GTK window with
// widgets at known places, exposed on the accessibility bus. Inside the
// window's own area (all sizes in pixels):
//   panel      at (20, 20), 300×200, holding
//   button     at (40, 40) of the panel, 120×40
//   page       at (20, 230), 300×60, marked as a browser's page, and
//   pop-up     at (30, 235), 100×40, a smaller page above it.
// Prints "ready <pid>" once the window is shown, then runs until killed.

#include <gtk/gtk.h>

#include <cstdio>
#include <unistd.h>

namespace {

GtkWidget* placed(GtkWidget* fixed, GtkWidget* child, int x, int y, int width, int height)
{
    gtk_widget_set_size_request(child, width, height);
    gtk_fixed_put(GTK_FIXED(fixed), child, x, y);
    return child;
}

GtkWidget* page(const char* name)
{
    GtkWidget* area = gtk_drawing_area_new();
    AtkObject* accessible = gtk_widget_get_accessible(area);
    atk_object_set_role(accessible, ATK_ROLE_DOCUMENT_WEB);
    atk_object_set_name(accessible, name);
    return area;
}

gboolean announce(gpointer)
{
    std::printf("ready %d\n", int(getpid()));
    std::fflush(stdout);
    return G_SOURCE_REMOVE;
}

}

int main(int argc, char** argv)
{
    gtk_init(&argc, &argv);
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window), "element peer");
    gtk_window_set_default_size(GTK_WINDOW(window), 400, 320);
    gtk_window_set_resizable(GTK_WINDOW(window), FALSE);
    GtkWidget* outer = gtk_fixed_new();
    gtk_container_add(GTK_CONTAINER(window), outer);
    GtkWidget* panel = placed(outer, gtk_fixed_new(), 20, 20, 300, 200);
    placed(panel, gtk_button_new_with_label("Press"), 40, 40, 120, 40);
    placed(outer, page("page"), 20, 230, 300, 60);
    placed(outer, page("pop-up"), 30, 235, 100, 40);
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
    gtk_widget_show_all(window);
    // After the first frame the allocations are final.
    g_timeout_add(300, announce, nullptr);
    gtk_main();
    return 0;
}
