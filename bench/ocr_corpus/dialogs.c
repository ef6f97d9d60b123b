/* The GTK windows of the recognition corpus: a file chooser open on a
 * folder, or a message dialog, in the theme and font asked for. It stays
 * open until it is killed; the corpus script grabs it from the screen.
 *   dialogs chooser FONT dark|light FOLDER
 *   dialogs message FONT dark|light TITLE PRIMARY SECONDARY BUTTON */
#include <gtk/gtk.h>
#include <string.h>

int main(int argc, char** argv)
{
    gtk_init(&argc, &argv);
    if (argc < 5)
        return 2;
    g_object_set(gtk_settings_get_default(), "gtk-font-name", argv[2], "gtk-application-prefer-dark-theme",
        strcmp(argv[3], "dark") == 0, "gtk-enable-animations", FALSE, NULL);
    GtkWidget* dialog;
    if (strcmp(argv[1], "chooser") == 0) {
        dialog = gtk_file_chooser_dialog_new("Open File", NULL, GTK_FILE_CHOOSER_ACTION_OPEN, "_Cancel",
            GTK_RESPONSE_CANCEL, "_Open", GTK_RESPONSE_ACCEPT, NULL);
        gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(dialog), argv[4]);
        gtk_window_set_default_size(GTK_WINDOW(dialog), 760, 460);
    } else {
        if (argc < 8)
            return 2;
        dialog = gtk_message_dialog_new(NULL, 0, GTK_MESSAGE_QUESTION, GTK_BUTTONS_NONE, "%s", argv[5]);
        gtk_window_set_title(GTK_WINDOW(dialog), argv[4]);
        gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(dialog), "%s", argv[6]);
        gtk_dialog_add_buttons(GTK_DIALOG(dialog), "_Cancel", GTK_RESPONSE_CANCEL, argv[7], GTK_RESPONSE_ACCEPT, NULL);
    }
    gtk_window_move(GTK_WINDOW(dialog), 0, 0);
    g_signal_connect(dialog, "response", G_CALLBACK(gtk_main_quit), NULL);
    gtk_widget_show_all(dialog);
    gtk_main();
    return 0;
}
