#include "platform/dialogs.h"

#include <filesystem>
#include <gtk/gtk.h>

namespace orvane::platform {

namespace {

    GtkFileChooserAction chooser_action(FileChoice choice)
    {
        switch (choice) {
        case FileChoice::open_folder:
        case FileChoice::open_folders:
            return GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER;
        case FileChoice::save_file:
            return GTK_FILE_CHOOSER_ACTION_SAVE;
        case FileChoice::none:
        case FileChoice::open_file:
        case FileChoice::open_files:
            break;
        }
        return GTK_FILE_CHOOSER_ACTION_OPEN;
    }

    void add_filters(GtkFileChooser* chooser, const std::vector<FileFilter>& filters)
    {
        for (const auto& filter : filters) {
            GtkFileFilter* gtk_filter = gtk_file_filter_new();
            gtk_file_filter_set_name(gtk_filter, filter.name.c_str());
            for (const auto& extension : filter.extensions) {
                if (extension == "*") {
                    gtk_file_filter_add_pattern(gtk_filter, "*");
                    continue;
                }
                // Match the extension in any letter case, as users name files.
                std::string pattern = "*.";
                for (unsigned char c : extension) {
                    if (g_ascii_isalpha(c))
                        pattern
                            += std::string("[") + char(g_ascii_tolower(c)) + char(g_ascii_toupper(c)) + "]";
                    else
                        pattern += char(c);
                }
                gtk_file_filter_add_pattern(gtk_filter, pattern.c_str());
            }
            gtk_file_chooser_add_filter(chooser, gtk_filter);
        }
    }

    void apply_default_path(GtkFileChooser* chooser, FileChoice choice, const std::string& default_path)
    {
        std::error_code error;
        std::filesystem::path path(default_path);
        if (std::filesystem::is_directory(path, error)) {
            gtk_file_chooser_set_current_folder(chooser, path.c_str());
            return;
        }
        if (choice == FileChoice::save_file) {
            if (path.has_parent_path() && std::filesystem::is_directory(path.parent_path(), error))
                gtk_file_chooser_set_current_folder(chooser, path.parent_path().c_str());
            gtk_file_chooser_set_current_name(chooser, path.filename().c_str());
            return;
        }
        if (std::filesystem::exists(path, error))
            gtk_file_chooser_set_filename(chooser, path.c_str());
    }

    struct FileRequest {
        Dialogs::FileDone done;
    };

    void on_file_response(GtkDialog* dialog, int response, gpointer data)
    {
        auto* request = static_cast<FileRequest*>(data);
        std::optional<std::vector<std::string>> paths;
        if (response == GTK_RESPONSE_ACCEPT) {
            paths.emplace();
            GSList* files = gtk_file_chooser_get_filenames(GTK_FILE_CHOOSER(dialog));
            for (GSList* item = files; item; item = item->next) {
                paths->emplace_back(static_cast<char*>(item->data));
                g_free(item->data);
            }
            g_slist_free(files);
        }
        auto done = std::move(request->done);
        delete request;
        gtk_widget_destroy(GTK_WIDGET(dialog));
        if (done)
            done(std::move(paths));
    }

    struct MessageRequest {
        Dialogs::MessageDone done;
    };

    void on_message_response(GtkDialog* dialog, int response, gpointer data)
    {
        auto* request = static_cast<MessageRequest*>(data);
        std::optional<std::size_t> pressed;
        if (response >= 0)
            pressed = static_cast<std::size_t>(response);
        auto done = std::move(request->done);
        delete request;
        gtk_widget_destroy(GTK_WIDGET(dialog));
        if (done)
            done(pressed);
    }

    GtkMessageType message_type(MessageKind kind)
    {
        switch (kind) {
        case MessageKind::warning:
            return GTK_MESSAGE_WARNING;
        case MessageKind::error:
            return GTK_MESSAGE_ERROR;
        case MessageKind::none:
        case MessageKind::info:
            break;
        }
        return GTK_MESSAGE_INFO;
    }

    class LinuxDialogs final : public Dialogs {
    public:
        void choose_files(const FileDialogOptions& options, FileDone done) override
        {
            bool saving = options.choice == FileChoice::save_file;
            GtkWidget* dialog
                = gtk_file_chooser_dialog_new(options.title.empty() ? nullptr : options.title.c_str(),
                    nullptr, chooser_action(options.choice), "_Cancel", GTK_RESPONSE_CANCEL,
                    saving ? "_Save" : "_Open", GTK_RESPONSE_ACCEPT, nullptr);
            auto* chooser = GTK_FILE_CHOOSER(dialog);
            gtk_file_chooser_set_select_multiple(chooser,
                options.choice == FileChoice::open_files || options.choice == FileChoice::open_folders);
            gtk_file_chooser_set_create_folders(chooser, options.can_create_folders);
            gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
            gtk_file_chooser_set_local_only(chooser, TRUE);
            add_filters(chooser, options.filters);
            if (options.default_path)
                apply_default_path(chooser, options.choice, *options.default_path);
            gtk_window_set_modal(GTK_WINDOW(dialog), TRUE);
            g_signal_connect(
                dialog, "response", G_CALLBACK(on_file_response), new FileRequest { std::move(done) });
            gtk_window_present(GTK_WINDOW(dialog));
        }

        void show_message(const MessageOptions& options, MessageDone done) override
        {
            GtkWidget* dialog = gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, message_type(options.kind),
                GTK_BUTTONS_NONE, "%s", options.message.c_str());
            if (!options.title.empty())
                gtk_window_set_title(GTK_WINDOW(dialog), options.title.c_str());
            auto buttons = options.buttons.empty() ? std::vector<std::string> { "OK" } : options.buttons;
            // GTK lays buttons out in the order they are added; the
            // affirmative one goes last, so it sits at the right.
            for (std::size_t i = buttons.size(); i-- > 0;)
                gtk_dialog_add_button(GTK_DIALOG(dialog), buttons[i].c_str(), static_cast<int>(i));
            gtk_dialog_set_default_response(GTK_DIALOG(dialog), 0);
            g_signal_connect(
                dialog, "response", G_CALLBACK(on_message_response), new MessageRequest { std::move(done) });
            gtk_window_present(GTK_WINDOW(dialog));
        }
    };

}

std::unique_ptr<Dialogs> make_linux_dialogs()
{
    return std::make_unique<LinuxDialogs>();
}

}
