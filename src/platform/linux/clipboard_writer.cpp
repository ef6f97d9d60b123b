#include "platform/clipboard_writer.h"

#include <gtk/gtk.h>

#include <memory>

namespace orvane::platform {

namespace {

    // What one copy serves.
    struct Offer {
        std::vector<std::string> uris;
        std::string png;
        std::optional<std::string> text;
        std::optional<std::string> html;
        bool secret = false;
    };

    struct Hold;
    // The writer's current holds, while they last.
    struct Holds {
        Hold* clipboard = nullptr;
        Hold* primary = nullptr;
    };
    // One selection's hold on an offer; freed when another owner takes that
    // selection (or the program sets it again).
    struct Hold {
        std::shared_ptr<const Offer> offer;
        // Shared: the toolkit may free a hold after the writer is gone.
        std::shared_ptr<Holds> holds;
        bool primary = false;
    };

    enum Target : guint { uri_list = 1, gnome_files, image_png, text_plain, text_html, private_hint };

    void serve(GtkClipboard*, GtkSelectionData* selection, guint info, gpointer data)
    {
        const auto* offer = static_cast<const Hold*>(data)->offer.get();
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
        case text_html:
            text = *offer->html;
            break;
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

    void release(GtkClipboard*, gpointer data)
    {
        auto* hold = static_cast<Hold*>(data);
        auto* holds = hold->holds.get();
        if (hold->primary && holds->primary == hold)
            holds->primary = nullptr;
        if (!hold->primary && holds->clipboard == hold) {
            holds->clipboard = nullptr;
            // The primary selection only shadows the clipboard: what the
            // clipboard no longer holds (a secret cleared, say) leaves it too.
            if (holds->primary)
                gtk_clipboard_clear(gtk_clipboard_get(GDK_SELECTION_PRIMARY));
        }
        delete hold;
    }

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

    std::vector<GtkTargetEntry> targets_of(const Offer& offer)
    {
        std::vector<GtkTargetEntry> targets;
        if (!offer.uris.empty()) {
            targets.push_back({ const_cast<gchar*>("text/uri-list"), 0, uri_list });
            targets.push_back({ const_cast<gchar*>("x-special/gnome-copied-files"), 0, gnome_files });
        }
        if (!offer.png.empty())
            targets.push_back({ const_cast<gchar*>("image/png"), 0, image_png });
        if (offer.html)
            targets.push_back({ const_cast<gchar*>("text/html"), 0, text_html });
        if (offer.text) {
            for (const char* name : { "UTF8_STRING", "text/plain;charset=utf-8", "text/plain", "STRING", "TEXT", "COMPOUND_TEXT" })
                targets.push_back({ const_cast<gchar*>(name), 0, text_plain });
            if (offer.secret)
                targets.push_back({ const_cast<gchar*>("x-kde-passwordManagerHint"), 0, private_hint });
        }
        return targets;
    }

    class GtkClipboardWriter final : public ClipboardWriter {
    public:
        std::expected<void, std::string> set_files(const std::vector<std::filesystem::path>& files) override
        {
            return set_offer({ .files = files });
        }

        std::expected<void, std::string> set_png(std::string png, std::optional<std::filesystem::path> file) override
        {
            auto made = std::make_shared<Offer>();
            made->png = std::move(png);
            if (file) {
                auto uri = file_uri(*file);
                if (!uri)
                    return std::unexpected(uri.error());
                made->uris.push_back(*uri);
            }
            return offer(std::move(made));
        }

        std::expected<void, std::string> set_text(std::string text, TextPrivacy privacy) override
        {
            auto made = std::make_shared<Offer>();
            made->text = std::move(text);
            made->secret = privacy == TextPrivacy::secret;
            return offer(std::move(made));
        }

        std::expected<void, std::string> set_offer(ClipboardOffer wanted) override
        {
            auto made = std::make_shared<Offer>();
            for (const auto& file : wanted.files) {
                auto uri = file_uri(file);
                if (!uri)
                    return std::unexpected(uri.error());
                made->uris.push_back(*uri);
            }
            made->text = std::move(wanted.text);
            made->html = std::move(wanted.html);
            return offer(std::move(made));
        }

        std::expected<void, std::string> mirror_to_primary() override
        {
            if (!m_holds->clipboard)
                return std::unexpected(std::string("The clipboard holds another program's copy"));
            GtkClipboard* primary = gtk_clipboard_get(GDK_SELECTION_PRIMARY);
            if (!primary)
                return std::unexpected(std::string("The primary selection is not accessible"));
            auto offered = m_holds->clipboard->offer;
            auto targets = targets_of(*offered);
            auto* hold = new Hold { std::move(offered), m_holds, true };
            if (!gtk_clipboard_set_with_data(primary, targets.data(), guint(targets.size()), serve, release, hold)) {
                delete hold;
                return std::unexpected(std::string("The primary selection could not be taken"));
            }
            m_holds->primary = hold;
            return {};
        }

    private:
        std::expected<void, std::string> offer(std::shared_ptr<Offer> made)
        {
            const bool secret = made->secret;
            auto targets = targets_of(*made);
            GtkClipboard* clipboard = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
            if (!clipboard)
                return std::unexpected(std::string("The native clipboard is not accessible"));
            auto* hold = new Hold { std::move(made), m_holds, false };
            // Taking the clipboard releases the previous hold first.
            if (!gtk_clipboard_set_with_data(clipboard, targets.data(), guint(targets.size()), serve, release, hold)) {
                delete hold;
                return std::unexpected(std::string("The clipboard could not be taken"));
            }
            m_holds->clipboard = hold;
            // A secret must not outlive the program in a clipboard manager's store.
            if (!secret)
                gtk_clipboard_set_can_store(clipboard, targets.data(), gint(targets.size()));
            return {};
        }

        std::shared_ptr<Holds> m_holds = std::make_shared<Holds>();
    };

}

std::unique_ptr<ClipboardWriter> make_linux_clipboard_writer() { return std::make_unique<GtkClipboardWriter>(); }

}
