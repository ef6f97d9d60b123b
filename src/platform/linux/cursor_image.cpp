#include "platform/cursor_image.h"

#include "platform/linux/xcb_display.h"

#include <xcb/xfixes.h>

#include <algorithm>
#include <cstdlib>

// The cursor through the XFixes extension on an xcb connection of our own.
// Its change notices carry the new cursor's serial, so asking whether the
// cursor changed costs no round trip; the picture comes premultiplied and
// is handed out with straight alpha.

namespace orvane::platform {

namespace {

    // The display's serials may start at 0, which is kept for "unknown".
    std::uint64_t tagged(std::uint32_t serial) { return std::uint64_t(serial) + (std::uint64_t(1) << 32); }

    class XcbCursorImages final : public CursorImages {
    public:
        XcbCursorImages(XcbDisplay display, std::uint8_t first_event)
            : m_display(display)
            , m_notify_event(std::uint8_t(first_event + XCB_XFIXES_CURSOR_NOTIFY))
        {
            xcb_xfixes_select_cursor_input(
                m_display.connection, m_display.screen->root, XCB_XFIXES_CURSOR_NOTIFY_MASK_DISPLAY_CURSOR);
            xcb_flush(m_display.connection);
        }
        ~XcbCursorImages() override { xcb_disconnect(m_display.connection); }

        std::optional<DesktopPoint> position() override { return query_pointer_position(m_display); }

        std::uint64_t serial() override
        {
            while (auto* event = xcb_poll_for_event(m_display.connection)) {
                if ((event->response_type & 0x7f) == m_notify_event)
                    m_serial = tagged(reinterpret_cast<xcb_xfixes_cursor_notify_event_t*>(event)->cursor_serial);
                std::free(event);
            }
            if (m_serial == 0)
                if (auto shown = picture())
                    m_serial = shown->serial;
            return m_serial;
        }

        std::optional<CursorPicture> picture() override
        {
            auto* c = m_display.connection;
            XcbReply<xcb_xfixes_get_cursor_image_reply_t> reply {
                xcb_xfixes_get_cursor_image_reply(c, xcb_xfixes_get_cursor_image(c), nullptr)
            };
            if (!reply)
                return std::nullopt;
            CursorPicture found;
            found.serial = tagged(reply->cursor_serial);
            found.width = reply->width;
            found.height = reply->height;
            found.hotspot_x = reply->xhot;
            found.hotspot_y = reply->yhot;
            const std::uint32_t* argb = xcb_xfixes_get_cursor_image_cursor_image(reply.reply);
            std::size_t count = std::size_t(found.width) * found.height;
            if (std::size_t(xcb_xfixes_get_cursor_image_cursor_image_length(reply.reply)) < count)
                return std::nullopt;
            found.rgba.resize(count * 4);
            for (std::size_t i = 0; i < count; ++i) {
                std::uint32_t p = argb[i];
                std::uint32_t a = p >> 24;
                auto straight = [a](std::uint32_t v) { return std::uint8_t(a == 0 ? 0 : std::min<std::uint32_t>(255, v * 255 / a)); };
                found.rgba[i * 4] = straight((p >> 16) & 0xff);
                found.rgba[i * 4 + 1] = straight((p >> 8) & 0xff);
                found.rgba[i * 4 + 2] = straight(p & 0xff);
                found.rgba[i * 4 + 3] = std::uint8_t(a);
            }
            return found;
        }

    private:
        XcbDisplay m_display;
        std::uint8_t m_notify_event;
        std::uint64_t m_serial = 0;
    };

}

std::expected<std::unique_ptr<CursorImages>, std::string> open_cursor_images(std::string display_name)
{
    auto display = open_xcb_display(display_name);
    if (!display.connection)
        return std::unexpected(std::string("cannot open the display for the cursor"));
    const auto* extension = xcb_get_extension_data(display.connection, &xcb_xfixes_id);
    XcbReply<xcb_xfixes_query_version_reply_t> version { xcb_xfixes_query_version_reply(
        display.connection, xcb_xfixes_query_version(display.connection, 4, 0), nullptr) };
    if (!extension || !extension->present || !version || version->major_version < 2) {
        xcb_disconnect(display.connection);
        return std::unexpected(std::string("the display has no cursor extension"));
    }
    return std::make_unique<XcbCursorImages>(display, extension->first_event);
}

}
