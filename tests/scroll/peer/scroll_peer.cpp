// Another program's scrolling window for the scroll capture tests, on the
// accessibility bus:
//
//   scroll_peer text <whole.png>   a long text in a GTK text view (numbered
//                                  lines, with a run of 40 identical lines),
//                                  and the text view drawn whole, at its full
//                                  height, into <whole.png>
//   scroll_peer web <page.html>    the page in a WebKitGTK web view
//
// The window is 640 × 480 at (60, 60). Prints "ready <pid>", then "view <x>
// <y> <width> <height>", the scrolling area on the screen, once the content
// is shown; runs until killed.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <unistd.h>

namespace {

GtkWidget* g_view = nullptr;
const char* g_whole = nullptr;

std::string long_text()
{
    std::string text;
    for (int line = 1; line <= 150; ++line) {
        if (line == 60)
            for (int same = 0; same < 40; ++same)
                text += "The same line, repeated to the letter, again and again\n";
        text += "Line " + std::to_string(line) + ": ";
        // Lines of different lengths, as prose has.
        for (int word = 0; word < 3 + (line * 7) % 9; ++word)
            text += "word" + std::to_string((line * 31 + word * 17) % 997) + " ";
        text += "\n";
    }
    return text;
}

GtkWidget* text_view(const std::string& text)
{
    GtkWidget* view = gtk_text_view_new();
    gtk_text_view_set_editable(GTK_TEXT_VIEW(view), FALSE);
    gtk_text_view_set_cursor_visible(GTK_TEXT_VIEW(view), FALSE);
    gtk_text_view_set_left_margin(GTK_TEXT_VIEW(view), 8);
    gtk_text_buffer_set_text(gtk_text_view_get_buffer(GTK_TEXT_VIEW(view)), text.c_str(), -1);
    return view;
}

// Runs the main loop until `done` or about two seconds went by.
template<class Done> void iterate_until(Done done)
{
    for (int i = 0; i < 200 && !done(); ++i) {
        while (gtk_events_pending())
            gtk_main_iteration();
        g_usleep(10'000);
    }
}

// The text view's content at its full height, drawn by a second text view
// of the same width in an offscreen window.
void write_whole(int width)
{
    GtkWidget* offscreen = gtk_offscreen_window_new();
    GtkWidget* view = text_view(long_text());
    gtk_container_add(GTK_CONTAINER(offscreen), view);
    gtk_widget_set_size_request(view, width, 1);
    gtk_widget_show_all(offscreen);
    int height = 0;
    iterate_until([&] {
        int minimum = 0, natural = 0;
        gtk_widget_get_preferred_height_for_width(view, width, &minimum, &natural);
        bool settled = natural > 100 && natural == height;
        height = natural;
        return settled;
    });
    gtk_widget_set_size_request(view, width, height);
    iterate_until([&] {
        GtkAllocation allocation;
        gtk_widget_get_allocation(view, &allocation);
        return allocation.height == height;
    });
    // Once drawn, the window's picture has the text's first line in it.
    GdkPixbuf* pixbuf = nullptr;
    iterate_until([&] {
        if (pixbuf)
            g_object_unref(pixbuf);
        pixbuf = gtk_offscreen_window_get_pixbuf(GTK_OFFSCREEN_WINDOW(offscreen));
        if (!pixbuf || gdk_pixbuf_get_height(pixbuf) != height || gdk_pixbuf_get_n_channels(pixbuf) < 3)
            return false;
        const guchar* pixels = gdk_pixbuf_get_pixels(pixbuf);
        int stride = gdk_pixbuf_get_rowstride(pixbuf);
        for (int y = 0; y < std::min(height, 30); ++y)
            for (int x = 0; x < std::min(width, 120); ++x)
                if (pixels[y * stride + x * gdk_pixbuf_get_n_channels(pixbuf)] < 128)
                    return true;
        return false;
    });
    if (pixbuf) {
        gdk_pixbuf_save(pixbuf, g_whole, "png", nullptr, nullptr);
        g_object_unref(pixbuf);
    }
}

void announce_view()
{
    GtkAllocation allocation;
    gtk_widget_get_allocation(g_view, &allocation);
    int x = 0, y = 0;
    gdk_window_get_origin(gtk_widget_get_window(g_view), &x, &y);
    if (!gtk_widget_get_has_window(g_view)) {
        x += allocation.x;
        y += allocation.y;
    }
    std::printf("view %d %d %d %d\n", x, y, allocation.width, allocation.height);
    std::fflush(stdout);
}

gboolean text_ready(gpointer)
{
    GtkAllocation allocation;
    gtk_widget_get_allocation(g_view, &allocation);
    write_whole(allocation.width);
    std::printf("ready %d\n", int(getpid()));
    announce_view();
    return G_SOURCE_REMOVE;
}

gboolean web_ready(gpointer)
{
    std::printf("ready %d\n", int(getpid()));
    announce_view();
    return G_SOURCE_REMOVE;
}

void web_loaded(WebKitWebView*, WebKitLoadEvent event, gpointer)
{
    // After the first paint of the loaded page.
    if (event == WEBKIT_LOAD_FINISHED)
        g_timeout_add(800, web_ready, nullptr);
}

}

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: scroll_peer text <whole.png> | web <page.html>\n");
        return 2;
    }
    gtk_init(&argc, &argv);
    g_object_set(gtk_settings_get_default(), "gtk-enable-animations", FALSE, "gtk-cursor-blink", FALSE, nullptr);
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window), "scroll peer");
    gtk_window_set_default_size(GTK_WINDOW(window), 640, 480);
    gtk_window_move(GTK_WINDOW(window), 60, 60);
    std::string mode = argv[1];
    if (mode == "text") {
        g_whole = argv[2];
        GtkWidget* scrolled = gtk_scrolled_window_new(nullptr, nullptr);
        gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(scrolled), GTK_POLICY_NEVER, GTK_POLICY_ALWAYS);
        g_view = text_view(long_text());
        gtk_container_add(GTK_CONTAINER(scrolled), g_view);
        gtk_container_add(GTK_CONTAINER(window), scrolled);
        gtk_widget_show_all(window);
        gtk_widget_grab_focus(g_view);
        g_timeout_add(600, text_ready, nullptr);
    } else {
        g_view = webkit_web_view_new();
        g_signal_connect(g_view, "load-changed", G_CALLBACK(web_loaded), nullptr);
        gchar* uri = g_filename_to_uri(argv[2], nullptr, nullptr);
        webkit_web_view_load_uri(WEBKIT_WEB_VIEW(g_view), uri);
        g_free(uri);
        gtk_container_add(GTK_CONTAINER(window), g_view);
        gtk_widget_show_all(window);
    }
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
    gtk_main();
    return 0;
}
