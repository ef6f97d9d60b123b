#include "platform/clipboard_writer.h"

#include <gtk/gtk.h>

namespace orvane::platform {

namespace {

    // What one copy serves; freed when another owner takes the clipboard.
    struct Offer {
        std::vector<std::string> uris;
        std::string png;
        std::optional<std::string> text;
        bool secret = false;
    };

    enum Target : guint { uri_list = 1, gnome_files, image_png, text_plain, private_hint };

    void serve(GtkClipboard*, GtkSelectionData* selection, guint info, gpointer data)
    {
        const auto* offer = static_cast<const Offer*>(data);
        std::string text;
        switch (info) {
        case uri_list:
            for (const auto& uri : offer->uris)
                text += uri + "\r\n";
            break;
        case gnome_files:
            text = "copy";
            for (const auto& uri : offer->uris)
                text += "\n" + uri;
            break;
        case text_plain:
            gtk_selection_data_set_text(selection, offer->text->data(), int(offer->text->size()));
            return;
        case private_hint:
            text = "secret";
            break;
        case image_png:
            gtk_selection_data_set(selection, gdk_atom_intern_static_string("image/png"), 8,
                reinterpret_cast<const guchar*>(offer->png.data()), int(offer->png.size()));
            return;
        default:
            return;
        }
        gtk_selection_data_set(selection, gtk_selection_data_get_target(selection), 8,
            reinterpret_cast<const guchar*>(text.data()), int(text.size()));
    }

    void release(GtkClipboard*, gpointer data) { delete static_cast<Offer*>(data); }

    std::expected<std::string, std::string> file_uri(const std::filesystem::path& path)
    {
        GError* error = nullptr;
        gchar* uri = g_filename_to_uri(std::filesystem::absolute(path).c_str(), nullptr, &error);
        if (!uri) {
            std::string text = error ? error->message : "invalid path";
            if (error)
                g_error_free(error);
            return std::unexpected(text);
        }
        std::string out = uri;
        g_free(uri);
        return out;
    }

    std::expected<void, std::string> offer(Offer* made)
    {
        const bool secret = made->secret;
        std::vector<GtkTargetEntry> targets;
        if (!made->uris.empty()) {
            targets.push_back({ const_cast<gchar*>("text/uri-list"), 0, uri_list });
            targets.push_back({ const_cast<gchar*>("x-special/gnome-copied-files"), 0, gnome_files });
        }
        if (!made->png.empty())
            targets.push_back({ const_cast<gchar*>("image/png"), 0, image_png });
        if (made->text) {
            for (const char* name : { "UTF8_STRING", "text/plain;charset=utf-8", "text/plain", "STRING", "TEXT", "COMPOUND_TEXT" })
                targets.push_back({ const_cast<gchar*>(name), 0, text_plain });
            if (made->secret)
                targets.push_back({ const_cast<gchar*>("x-kde-passwordManagerHint"), 0, private_hint });
        }
        GtkClipboard* clipboard = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
        if (!clipboard) {
            delete made;
            return std::unexpected(std::string("The native clipboard is not accessible"));
        }
        if (!gtk_clipboard_set_with_data(clipboard, targets.data(), guint(targets.size()), serve, release, made)) {
            delete made;
            return std::unexpected(std::string("The clipboard could not be taken"));
        }
        // A secret must not outlive the program in a clipboard manager's store.
        if (!secret)
            gtk_clipboard_set_can_store(clipboard, targets.data(), gint(targets.size()));
        return {};
    }

    class GtkClipboardWriter final : public ClipboardWriter {
    public:
        std::expected<void, std::string> set_files(const std::vector<std::filesystem::path>& files) override
        {
            auto* made = new Offer;
            for (const auto& file : files) {
                auto uri = file_uri(file);
                if (!uri) {
                    delete made;
                    return std::unexpected(uri.error());
                }
                made->uris.push_back(*uri);
            }
            return offer(made);
        }

        std::expected<void, std::string> set_png(std::string png, std::optional<std::filesystem::path> file) override
        {
            auto* made = new Offer;
            made->png = std::move(png);
            if (file) {
                auto uri = file_uri(*file);
                if (!uri) {
                    delete made;
                    return std::unexpected(uri.error());
                }
                made->uris.push_back(*uri);
            }
            return offer(made);
        }

        std::expected<void, std::string> set_text(std::string text, TextPrivacy privacy) override
        {
            auto* made = new Offer;
            made->text = std::move(text);
            made->secret = privacy == TextPrivacy::secret;
            return offer(made);
        }
    };

}

std::unique_ptr<ClipboardWriter> make_linux_clipboard_writer() { return std::make_unique<GtkClipboardWriter>(); }

}
