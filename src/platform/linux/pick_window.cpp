#include "platform/pick_window.h"

#include "platform/linux/xcb_display.h"

#include <xcb/render.h>
#include <xcb/shape.h>

#include <poll.h>

#include <algorithm>
#include <thread>

namespace orvane::platform {

namespace {

    constexpr std::uint32_t k_escape_keysym = 0xff1b;

    bool checked(xcb_connection_t* c, xcb_void_cookie_t cookie)
    {
        xcb_generic_error_t* error = xcb_request_check(c, cookie);
        std::free(error);
        return error == nullptr;
    }

    // The ARGB32 picture format, or 0 when the server has none.
    xcb_render_pictformat_t argb_format(xcb_connection_t* c)
    {
        XcbReply<xcb_render_query_pict_formats_reply_t> reply {
            xcb_render_query_pict_formats_reply(c, xcb_render_query_pict_formats(c), nullptr)
        };
        if (!reply)
            return 0;
        auto it = xcb_render_query_pict_formats_formats_iterator(reply.reply);
        for (; it.rem; xcb_render_pictforminfo_next(&it)) {
            const auto& f = *it.data;
            if (f.type == XCB_RENDER_PICT_TYPE_DIRECT && f.depth == 32 && f.direct.alpha_shift == 24
                && f.direct.alpha_mask == 0xff && f.direct.red_shift == 16 && f.direct.green_shift == 8
                && f.direct.blue_shift == 0)
                return f.id;
        }
        return 0;
    }

    void put_pixels(xcb_connection_t* c, xcb_drawable_t target, xcb_gcontext_t gc, std::uint32_t side,
        std::uint8_t depth, const std::vector<std::uint32_t>& pixels)
    {
        // Bands of rows, so no request outgrows the server's limit.
        const std::uint32_t rows_per_request
            = std::max<std::uint32_t>(1, std::uint32_t(xcb_get_maximum_request_length(c) * 4 / 2 / (side * 4)));
        for (std::uint32_t row = 0; row < side; row += rows_per_request) {
            const std::uint32_t rows = std::min(rows_per_request, side - row);
            xcb_put_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, target, gc, std::uint16_t(side), std::uint16_t(rows), 0,
                std::int16_t(row), 0, depth, rows * side * 4,
                reinterpret_cast<const std::uint8_t*>(pixels.data() + std::size_t(row) * side));
        }
    }

    class XcbPickWindow final : public PickWindow {
    public:
        explicit XcbPickWindow(XcbDisplay display)
            : m_display(display)
            , m_c(display.connection)
        {
        }

        ~XcbPickWindow() override
        {
            // Grabs first: whatever else fails, the desktop gets its input back.
            xcb_ungrab_keyboard(m_c, XCB_CURRENT_TIME);
            xcb_ungrab_pointer(m_c, XCB_CURRENT_TIME);
            if (m_loupe)
                xcb_destroy_window(m_c, m_loupe);
            if (m_gc)
                xcb_free_gc(m_c, m_gc);
            if (m_cover)
                xcb_destroy_window(m_c, m_cover);
            if (m_cursor)
                xcb_free_cursor(m_c, m_cursor);
            xcb_aux_sync();
            xcb_disconnect(m_c);
        }

        std::expected<void, std::string> open(const PickWindowOptions& options)
        {
            auto* screen = m_display.screen;
            m_cover = xcb_generate_id(m_c);
            const std::uint32_t values[] = { 1,
                XCB_EVENT_MASK_BUTTON_PRESS | XCB_EVENT_MASK_BUTTON_RELEASE | XCB_EVENT_MASK_POINTER_MOTION
                    | XCB_EVENT_MASK_KEY_PRESS };
            // An input-only window: it takes the pointer everywhere and shows
            // nothing, so it is never part of a screen grab.
            if (!checked(m_c,
                    xcb_create_window_checked(m_c, 0, m_cover, screen->root, std::int16_t(options.area.x),
                        std::int16_t(options.area.y), std::uint16_t(options.area.width),
                        std::uint16_t(options.area.height), 0, XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT,
                        XCB_CW_OVERRIDE_REDIRECT | XCB_CW_EVENT_MASK, values)))
                return std::unexpected(std::string("the screen cover could not be made"));
            make_cursor(options);
            xcb_map_window(m_c, m_cover);
            const std::uint32_t above[] = { XCB_STACK_MODE_ABOVE };
            xcb_configure_window(m_c, m_cover, XCB_CONFIG_WINDOW_STACK_MODE, above);
            if (auto grabbed = grab(); !grabbed)
                return grabbed;
            find_escape_keys();
            make_loupe();
            xcb_flush(m_c);
            return {};
        }

        std::optional<PickInput> next(std::chrono::milliseconds wait) override
        {
            const auto until = std::chrono::steady_clock::now() + wait;
            for (;;) {
                while (xcb_generic_event_t* event = xcb_poll_for_event(m_c)) {
                    auto input = translate(event);
                    std::free(event);
                    if (input)
                        return input;
                }
                if (xcb_connection_has_error(m_c))
                    return PickInput { .kind = PickInput::Kind::escape }; // the display went: end the pick
                const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                    until - std::chrono::steady_clock::now());
                if (left.count() <= 0)
                    return std::nullopt;
                pollfd fd { xcb_get_file_descriptor(m_c), POLLIN, 0 };
                ::poll(&fd, 1, int(left.count()));
            }
        }

        std::optional<DesktopPoint> pointer() override
        {
            XcbReply<xcb_query_pointer_reply_t> reply {
                xcb_query_pointer_reply(m_c, xcb_query_pointer(m_c, m_display.screen->root), nullptr)
            };
            if (!reply)
                return std::nullopt;
            return DesktopPoint { reply->root_x, reply->root_y };
        }

        void show_loupe(DesktopPoint at, const ArgbImage& image) override
        {
            if (!m_loupe || image.side == 0)
                return;
            const std::uint32_t geometry[] = { std::uint32_t(at.x), std::uint32_t(at.y), image.side, image.side,
                XCB_STACK_MODE_ABOVE };
            xcb_configure_window(m_c, m_loupe,
                XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y | XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT
                    | XCB_CONFIG_WINDOW_STACK_MODE,
                geometry);
            // The window has no alpha: the image is shown on its own colours
            // and cut to its shape.
            std::vector<std::uint32_t> opaque(image.pixels.size());
            std::vector<xcb_rectangle_t> shape;
            for (std::uint32_t row = 0; row < image.side; ++row) {
                std::int32_t run_start = -1;
                for (std::uint32_t column = 0; column <= image.side; ++column) {
                    const bool inside = column < image.side
                        && (image.pixels[std::size_t(row) * image.side + column] >> 24) >= 128;
                    if (inside) {
                        const std::uint32_t p = image.pixels[std::size_t(row) * image.side + column];
                        const std::uint32_t a = p >> 24;
                        auto un = [&](int shift) { return std::min<std::uint32_t>(255, ((p >> shift) & 0xff) * 255 / a); };
                        opaque[std::size_t(row) * image.side + column] = un(16) << 16 | un(8) << 8 | un(0);
                        if (run_start < 0)
                            run_start = std::int32_t(column);
                    } else if (run_start >= 0) {
                        shape.push_back({ std::int16_t(run_start), std::int16_t(row),
                            std::uint16_t(column - std::uint32_t(run_start)), 1 });
                        run_start = -1;
                    }
                }
            }
            xcb_shape_rectangles(m_c, XCB_SHAPE_SO_SET, XCB_SHAPE_SK_BOUNDING, XCB_CLIP_ORDERING_UNSORTED, m_loupe, 0,
                0, std::uint32_t(shape.size()), shape.data());
            xcb_map_window(m_c, m_loupe);
            put_pixels(m_c, m_loupe, m_gc, image.side, m_display.screen->root_depth, opaque);
            xcb_flush(m_c);
        }

        void hide_loupe() override
        {
            if (m_loupe)
                xcb_unmap_window(m_c, m_loupe);
            xcb_flush(m_c);
        }

    private:
        void xcb_aux_sync()
        {
            XcbReply<xcb_get_input_focus_reply_t> sync { xcb_get_input_focus_reply(m_c, xcb_get_input_focus(m_c), nullptr) };
        }

        std::expected<void, std::string> grab()
        {
            // A window manager or a menu may hold the pointer a moment longer.
            const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(300);
            for (;;) {
                XcbReply<xcb_grab_pointer_reply_t> pointer { xcb_grab_pointer_reply(m_c,
                    xcb_grab_pointer(m_c, 0, m_cover,
                        XCB_EVENT_MASK_BUTTON_PRESS | XCB_EVENT_MASK_BUTTON_RELEASE | XCB_EVENT_MASK_POINTER_MOTION,
                        XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC, XCB_NONE, m_cursor, XCB_CURRENT_TIME),
                    nullptr) };
                XcbReply<xcb_grab_keyboard_reply_t> keyboard { xcb_grab_keyboard_reply(m_c,
                    xcb_grab_keyboard(m_c, 0, m_cover, XCB_CURRENT_TIME, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC),
                    nullptr) };
                const bool have_pointer = pointer && pointer->status == XCB_GRAB_STATUS_SUCCESS;
                const bool have_keyboard = keyboard && keyboard->status == XCB_GRAB_STATUS_SUCCESS;
                if (have_pointer && have_keyboard)
                    return {};
                xcb_ungrab_pointer(m_c, XCB_CURRENT_TIME);
                xcb_ungrab_keyboard(m_c, XCB_CURRENT_TIME);
                if (std::chrono::steady_clock::now() > until)
                    return std::unexpected(std::string(
                        have_pointer ? "the keyboard is held by another program" : "the pointer is held by another program"));
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
        }

        void make_cursor(const PickWindowOptions& options)
        {
            auto format = options.cursor.side ? argb_format(m_c) : 0;
            if (format) {
                const auto side = std::uint16_t(options.cursor.side);
                xcb_pixmap_t pixmap = xcb_generate_id(m_c);
                xcb_create_pixmap(m_c, 32, pixmap, m_display.screen->root, side, side);
                xcb_gcontext_t gc = xcb_generate_id(m_c);
                xcb_create_gc(m_c, gc, pixmap, 0, nullptr);
                put_pixels(m_c, pixmap, gc, side, 32, options.cursor.pixels);
                xcb_render_picture_t picture = xcb_generate_id(m_c);
                xcb_render_create_picture(m_c, picture, pixmap, format, 0, nullptr);
                m_cursor = xcb_generate_id(m_c);
                if (!checked(m_c,
                        xcb_render_create_cursor_checked(m_c, m_cursor, picture, std::uint16_t(options.hotspot.x),
                            std::uint16_t(options.hotspot.y))))
                    m_cursor = 0;
                xcb_render_free_picture(m_c, picture);
                xcb_free_gc(m_c, gc);
                xcb_free_pixmap(m_c, pixmap);
            }
            if (m_cursor)
                return;
            // The core cursor font's crosshair (glyph 34) where pictures cannot be cursors.
            xcb_font_t font = xcb_generate_id(m_c);
            xcb_open_font(m_c, font, 6, "cursor");
            m_cursor = xcb_generate_id(m_c);
            xcb_create_glyph_cursor(m_c, m_cursor, font, font, 34, 35, 0, 0, 0, 0xffff, 0xffff, 0xffff);
            xcb_close_font(m_c, font);
        }

        void make_loupe()
        {
            auto* screen = m_display.screen;
            m_loupe = xcb_generate_id(m_c);
            const std::uint32_t values[] = { screen->black_pixel, 1 };
            xcb_create_window(m_c, XCB_COPY_FROM_PARENT, m_loupe, screen->root, 0, 0, 1, 1, 0,
                XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT, values);
            // Input passes through the loupe to the cover under it.
            xcb_shape_rectangles(
                m_c, XCB_SHAPE_SO_SET, XCB_SHAPE_SK_INPUT, XCB_CLIP_ORDERING_UNSORTED, m_loupe, 0, 0, 0, nullptr);
            m_gc = xcb_generate_id(m_c);
            xcb_create_gc(m_c, m_gc, m_loupe, 0, nullptr);
        }

        void find_escape_keys()
        {
            const auto* setup = xcb_get_setup(m_c);
            const auto first = setup->min_keycode;
            const auto count = std::uint8_t(setup->max_keycode - first + 1);
            XcbReply<xcb_get_keyboard_mapping_reply_t> mapping {
                xcb_get_keyboard_mapping_reply(m_c, xcb_get_keyboard_mapping(m_c, first, count), nullptr)
            };
            if (!mapping)
                return;
            const auto* syms = xcb_get_keyboard_mapping_keysyms(mapping.reply);
            const int per = mapping->keysyms_per_keycode;
            for (int key = 0; key < count; ++key)
                for (int i = 0; i < per; ++i)
                    if (syms[key * per + i] == k_escape_keysym)
                        m_escape_keys.push_back(std::uint8_t(first + key));
        }

        std::optional<PickInput> translate(xcb_generic_event_t* event)
        {
            using Kind = PickInput::Kind;
            switch (event->response_type & 0x7f) {
            case XCB_BUTTON_PRESS: {
                auto* press = reinterpret_cast<xcb_button_press_event_t*>(event);
                PickInput input { .kind = Kind::none, .at = { press->root_x, press->root_y },
                    .delta = 0, .ctrl = (press->state & XCB_MOD_MASK_CONTROL) != 0 };
                switch (press->detail) {
                case 1: input.kind = Kind::left_down; break;
                case 2:
                case 3: input.kind = Kind::other_button; break;
                case 4: input.kind = Kind::wheel; input.delta = 120; break;
                case 5: input.kind = Kind::wheel; input.delta = -120; break;
                default: return std::nullopt;
                }
                return input;
            }
            case XCB_BUTTON_RELEASE: {
                auto* release = reinterpret_cast<xcb_button_release_event_t*>(event);
                if (release->detail != 1)
                    return std::nullopt;
                return PickInput { .kind = Kind::left_up, .at = { release->root_x, release->root_y } };
            }
            case XCB_MOTION_NOTIFY: {
                auto* motion = reinterpret_cast<xcb_motion_notify_event_t*>(event);
                return PickInput { .kind = Kind::motion, .at = { motion->root_x, motion->root_y } };
            }
            case XCB_KEY_PRESS: {
                auto* key = reinterpret_cast<xcb_key_press_event_t*>(event);
                const bool escape = std::ranges::find(m_escape_keys, key->detail) != m_escape_keys.end();
                return PickInput { .kind = escape ? Kind::escape : Kind::key, .at = { key->root_x, key->root_y } };
            }
            default:
                return std::nullopt;
            }
        }

        XcbDisplay m_display;
        xcb_connection_t* m_c;
        xcb_window_t m_cover = 0;
        xcb_window_t m_loupe = 0;
        xcb_gcontext_t m_gc = 0;
        xcb_cursor_t m_cursor = 0;
        std::vector<std::uint8_t> m_escape_keys;
    };

}

std::expected<std::unique_ptr<PickWindow>, std::string> open_linux_pick_window(const PickWindowOptions& options)
{
    auto display = open_xcb_display("");
    if (!display.connection)
        return std::unexpected(std::string("the display cannot be reached"));
    auto window = std::make_unique<XcbPickWindow>(display);
    if (auto opened = window->open(options); !opened)
        return std::unexpected(opened.error()); // the destructor let go of everything
    return window;
}

}
