// The clip popup and sequence paste in the real program under a window
// manager, pasting into a text view of this test's own: an entry picked in
// the popup with the keys lands in the window the popup opened over, also
// when the popup opened beside a file manager's window without taking the
// focus (the keys are taken on the desktop while the text view keeps the
// focus); a press beside the panel closes the popup; and with sequence paste
// on, each Ctrl+V the user types there pastes the next copy in turn.

// gtk and gtest before Xlib: Xlib's macros (None, Status) would break them.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include "capture/program_support.h"
#include "capture/shown_windows.h"
#include "capture/x_server.h"
#include "clipboard_owner.h"
#include "gtk_drops.h"
#include "needs.h"
#include "screenshots.h"
#include "platform/fakes.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <X11/XKBlib.h>
#include <X11/extensions/XInput.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sys/wait.h>
#include <thread>
#include <tuple>
#include <unistd.h>

namespace orvane::clipboard {
namespace {

    using namespace std::chrono_literals;
    using Steady = std::chrono::steady_clock;
    namespace fs = std::filesystem;

    constexpr const char* k_target_title = "Paste target";

    struct PasteDesk {
        testing::XServer server { 1280, 720, { { "only", 0, 0, 1280, 720 } }, true };
        testing::ScratchFolder home;
        bool gtk = false;
        GtkWidget* window = nullptr;
        GtkTextBuffer* buffer = nullptr;

        PasteDesk()
        {
            if (!server.ok())
                return;
            // GTK stays on the display it opens first.
            ::setenv("DISPLAY", server.name().c_str(), 1);
            gtk = gtk_init_check(nullptr, nullptr);
        }
        ~PasteDesk()
        {
            if (window)
                gtk_widget_destroy(window);
        }

        fs::path data() const { return home.path() / "data" / "com.quenlow.orvane"; }
        std::string diagnostics() const
        {
            std::ifstream in(home.path() / "tmp" / ("orvane-" + std::to_string(::geteuid())) / "orvane-geom.log");
            return std::string(std::istreambuf_iterator<char>(in), {});
        }

        // Runs this process's loop (its clipboard and its text view) until
        // `test` holds or `bound` has passed.
        bool pump_until(const std::function<bool()>& test, std::chrono::milliseconds bound)
        {
            return testing::pump_until(test, bound, 10ms);
        }

        // `file_manager`: the window names itself as a file manager's, in
        // front of which the popup leaves the focus alone.
        void open_text_view(bool file_manager = false)
        {
            window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
            gtk_window_set_title(GTK_WINDOW(window), k_target_title);
            if (file_manager) {
                G_GNUC_BEGIN_IGNORE_DEPRECATIONS
                gtk_window_set_wmclass(GTK_WINDOW(window), "nemo", "Nemo");
                G_GNUC_END_IGNORE_DEPRECATIONS
            }
            gtk_window_set_default_size(GTK_WINDOW(window), 500, 300);
            gtk_window_move(GTK_WINDOW(window), 100, 100);
            auto* view = gtk_text_view_new();
            buffer = gtk_text_view_get_buffer(GTK_TEXT_VIEW(view));
            gtk_container_add(GTK_CONTAINER(window), view);
            gtk_widget_show_all(window);
            gtk_widget_grab_focus(view);
        }
        std::string text() const
        {
            GtkTextIter start, end;
            gtk_text_buffer_get_bounds(buffer, &start, &end);
            gchar* chars = gtk_text_buffer_get_text(buffer, &start, &end, FALSE);
            std::string out = chars ? chars : "";
            g_free(chars);
            return out;
        }
        // The text view's window in front with the keyboard focus.
        bool bring_text_view_forward()
        {
            return pump_until(
                [&] {
                    if (gtk_window_is_active(GTK_WINDOW(window)))
                        return true;
                    gtk_window_present_with_time(GTK_WINDOW(window), GDK_CURRENT_TIME);
                    return false;
                },
                10s);
        }
        // A copy in this process, as another program makes one: the toolkit
        // serves it while the loop runs.
        void copy(const char* text)
        {
            gtk_clipboard_set_text(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD), text, -1);
        }
        // The clipboard's text, read as a paste reads it (the loop runs meanwhile).
        std::string clipboard_text()
        {
            gchar* chars = gtk_clipboard_wait_for_text(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD));
            std::string out = chars ? chars : "";
            g_free(chars);
            return out;
        }

        // What the clipboard offers now, and one target's bytes (the loop
        // runs meanwhile).
        std::vector<std::string> clipboard_targets()
        {
            GdkAtom* atoms = nullptr;
            gint count = 0;
            std::vector<std::string> out;
            if (gtk_clipboard_wait_for_targets(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD), &atoms, &count)) {
                for (gint i = 0; i < count; ++i) {
                    gchar* name = gdk_atom_name(atoms[i]);
                    out.emplace_back(name);
                    g_free(name);
                }
                g_free(atoms);
            }
            return out;
        }
        std::string clipboard_bytes(const char* target)
        {
            GtkSelectionData* data
                = gtk_clipboard_wait_for_contents(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD), gdk_atom_intern(target, FALSE));
            std::string out;
            if (data) {
                gint length = 0;
                const guchar* bytes = gtk_selection_data_get_data_with_length(data, &length);
                if (bytes && length > 0)
                    out.assign(reinterpret_cast<const char*>(bytes), std::size_t(length));
                gtk_selection_data_free(data);
            }
            return out;
        }
        // The window manager's active window (0: none).
        Window active_window()
        {
            auto* x = server.display();
            Atom type = 0;
            int format = 0;
            unsigned long count = 0, after = 0;
            unsigned char* data = nullptr;
            Window active = 0;
            if (XGetWindowProperty(x, DefaultRootWindow(x), XInternAtom(x, "_NET_ACTIVE_WINDOW", False), 0, 1, False,
                    XA_WINDOW, &type, &format, &count, &after, &data)
                    == Success
                && data) {
                if (count == 1)
                    active = Window(*reinterpret_cast<unsigned long*>(data));
                XFree(data);
            }
            return active;
        }
        std::string active_title()
        {
            Window active = active_window();
            return active ? testing::window_name(server.display(), active) : std::string();
        }

        // The popup shown and the window manager's active window (the
        // keyboard focus may sit in a child window of the page).
        bool popup_in_front()
        {
            auto* x = server.display();
            auto popup = testing::find_mapped<Window>(
                x, DefaultRootWindow(x), "Clipboard", [](Window window, const XWindowAttributes&, Window) { return window; });
            return popup && active_window() == *popup;
        }
        // The pointer to a spot, and a left press there held for a moment,
        // as a hand clicks: the popup's watch looks at the buttons every 30 ms.
        void move_pointer(int x_pos, int y_pos)
        {
            auto* x = server.display();
            XTestFakeMotionEvent(x, -1, x_pos, y_pos, CurrentTime);
            XSync(x, False);
        }
        void click(int x_pos, int y_pos)
        {
            auto* x = server.display();
            move_pointer(x_pos, y_pos);
            XTestFakeButtonEvent(x, 1, True, CurrentTime);
            XTestFakeButtonEvent(x, 1, False, 150);
            XSync(x, False);
        }
        void tap(KeySym symbol)
        {
            auto* x = server.display();
            KeyCode code = XKeysymToKeycode(x, symbol);
            XTestFakeKeyEvent(x, code, True, CurrentTime);
            XTestFakeKeyEvent(x, code, False, CurrentTime);
            XSync(x, False);
        }
        // Keys from the server's own keyboard, as a user types them: keys
        // from the XTest device are the program's own synthetic chords,
        // which the key hook leaves alone.
        struct KeyStep {
            KeySym symbol;
            Bool down;
            unsigned long delay_ms;
        };
        ::testing::AssertionResult type_on_keyboard(std::initializer_list<KeyStep> steps)
        {
            auto* x = server.display();
            int count = 0;
            XDeviceInfo* devices = XListInputDevices(x, &count);
            XID keyboard = 0;
            for (int i = 0; i < count && !keyboard; ++i)
                if (devices[i].use == IsXExtensionKeyboard && std::string(devices[i].name) == "Xvfb keyboard")
                    keyboard = devices[i].id;
            if (devices)
                XFreeDeviceList(devices);
            if (!keyboard)
                return ::testing::AssertionFailure() << "the server has no keyboard of its own";
            XDevice* device = XOpenDevice(x, keyboard);
            if (!device)
                return ::testing::AssertionFailure() << "the server's keyboard cannot be opened";
            for (auto step : steps)
                XTestFakeDeviceKeyEvent(x, device, XKeysymToKeycode(x, step.symbol), step.down, nullptr, 0, step.delay_ms);
            XCloseDevice(x, device);
            XSync(x, False);
            return ::testing::AssertionSuccess();
        }
        // Ctrl+V: the server holds V down for a moment, as fingers do (the
        // key hook reads whether Ctrl is held when it sees the press).
        ::testing::AssertionResult type_paste()
        {
            return type_on_keyboard({ { XK_Control_L, True, 0 }, { XK_v, True, 30 }, { XK_v, False, 120 }, { XK_Control_L, False, 30 } });
        }

        // The program up with its main window hidden (the start shows it,
        // its page's load again, so it is hidden until it stayed hidden for
        // 2 s), and the text view in front.
        ::testing::AssertionResult start(testing::Program& program)
        {
            if (!program.ok() || !program.transport(30s))
                return ::testing::AssertionFailure() << "no transport: " << program.errors();
            if (!testing::poll([&] { return testing::shown_window(server.name(), "Orvane").has_value(); }, 30s))
                return ::testing::AssertionFailure() << "no main window: " << program.errors();
            auto quiet_since = Steady::now();
            bool quiet = pump_until(
                [&] {
                    if (testing::shown_window(server.name(), "Orvane")) {
                        (void)program.call("hide_main_to_tray", "{}");
                        quiet_since = Steady::now();
                    }
                    return Steady::now() - quiet_since > 2s;
                },
                30s);
            if (!quiet)
                return ::testing::AssertionFailure() << "the main window kept showing";
            // The helper windows' warm-up shows and hides them and moves the
            // focus meanwhile; the display watch starts after it.
            if (!testing::poll([&] { return diagnostics().contains("[display-watch] baseline"); }, 40s))
                return ::testing::AssertionFailure() << "the start did not settle: " << diagnostics();
            if (!bring_text_view_forward())
                return ::testing::AssertionFailure() << "the text view did not take the focus";
            return ::testing::AssertionSuccess();
        }

        // What the program recorded, newest first.
        std::vector<std::string> history(const testing::Program& program)
        {
            std::vector<std::string> out;
            auto reply = program.call("clipboard_history", "{}");
            if (!reply.starts_with("200 "))
                return out;
            auto items = nlohmann::json::parse(reply.substr(4), nullptr, false);
            if (items.is_array())
                for (const auto& item : items)
                    out.push_back(item.value("text", ""));
            return out;
        }
        // The program's entries, newest first.
        nlohmann::json entries(const testing::Program& program)
        {
            auto reply = program.call("clipboard_history_preview", "{}");
            return reply.starts_with("200 ") ? nlohmann::json::parse(reply.substr(4), nullptr, false) : nlohmann::json();
        }
        nlohmann::json sequence_status(const testing::Program& program)
        {
            auto reply = program.call("clip_seq_status", "{}");
            return reply.starts_with("200 ") ? nlohmann::json::parse(reply.substr(4), nullptr, false) : nlohmann::json();
        }
    };

    using History = std::vector<std::string>;

    // The desk with its text view in front and the program started on it.
    class ClipPopupPasteX11 : public ::testing::Test {
    protected:
        explicit ClipPopupPasteX11(bool file_manager = false)
            : m_file_manager(file_manager)
        {
        }
        void SetUp() override
        {
            for (auto tool : { "Xvfb", "openbox", "curl" })
                ASSERT_TRUE(testing::tool_available(tool));
            ASSERT_TRUE(desk.server.ok()) << desk.server.error();
            ASSERT_TRUE(desk.gtk);
            desk.open_text_view(m_file_manager);
            program = std::make_unique<testing::Program>(desk.server.name(), desk.home.path());
            ASSERT_TRUE(desk.start(*program));
        }

        // Two copies, one after the other, both in the program's history.
        ::testing::AssertionResult copy_two(const std::string& first, const std::string& second)
        {
            desk.copy(first.c_str());
            if (!desk.pump_until([&] { return desk.history(*program) == History { first }; }, 10s))
                return ::testing::AssertionFailure() << "the first copy is not recorded: " << program->errors();
            desk.copy(second.c_str());
            if (!desk.pump_until([&] { return desk.history(*program) == History { second, first }; }, 10s))
                return ::testing::AssertionFailure() << "the second copy is not recorded";
            return ::testing::AssertionSuccess();
        }

        // The popup opened over the window in front, the older of two copies
        // picked with the keys: Up wraps to it (the list is newest first),
        // Enter pastes it. Until the page has its list the keys do nothing,
        // and the popup stays: they are typed again.
        ::testing::AssertionResult pick_the_older_entry()
        {
            if (program->call("open_clip_popup", "{}") != "200 null")
                return ::testing::AssertionFailure() << "the popup was not asked for";
            if (!desk.pump_until([&] { return desk.popup_in_front(); }, 20s))
                return ::testing::AssertionFailure() << "the popup did not come forward: " << desk.diagnostics() << program->errors();
            bool closed = desk.pump_until(
                [&] {
                    if (!testing::shown_window(desk.server.name(), "Clipboard"))
                        return true;
                    desk.tap(XK_Up);
                    desk.tap(XK_Return);
                    return desk.pump_until([&] { return !testing::shown_window(desk.server.name(), "Clipboard"); }, 1s);
                },
                20s);
            if (!closed)
                return ::testing::AssertionFailure() << "the pick did not close the popup: " << desk.diagnostics();
            return ::testing::AssertionSuccess();
        }

        PasteDesk desk;
        std::unique_ptr<testing::Program> program;

    private:
        bool m_file_manager;
    };

    // The text view passes for a file manager's window.
    class ClipPopupNoFocusX11 : public ClipPopupPasteX11 {
    protected:
        ClipPopupNoFocusX11()
            : ClipPopupPasteX11(true)
        {
        }
    };

    TEST_F(ClipPopupNoFocusX11, TheNavigationKeysDriveThePopupWhileTheTextViewKeepsTheFocus)
    {
        ASSERT_TRUE(copy_two("older entry", "newer entry"));

        ASSERT_EQ(program->call("open_clip_popup", "{}"), "200 null");
        ASSERT_TRUE(desk.pump_until(
            [&] {
                return testing::shown_window(desk.server.name(), "Clipboard") && desk.diagnostics().contains("[clip-nav] on");
            },
            20s))
            << desk.diagnostics() << program->errors();
        EXPECT_TRUE(desk.diagnostics().contains("[clip-popup] open mode=no-activate"));
        EXPECT_FALSE(desk.popup_in_front());
        EXPECT_TRUE(gtk_window_is_active(GTK_WINDOW(desk.window))) << "the text view kept the focus";

        // Down selects the older copy; the page had its list before the
        // opening. Enter pastes it where the user types.
        desk.tap(XK_Down);
        desk.tap(XK_Return);
        EXPECT_TRUE(desk.pump_until([&] { return !testing::shown_window(desk.server.name(), "Clipboard"); }, 10s))
            << desk.diagnostics();
        EXPECT_TRUE(desk.pump_until([&] { return desk.text() == "older entry"; }, 10s))
            << "the text view holds \"" << desk.text() << "\"\n"
            << desk.diagnostics();
        EXPECT_TRUE(desk.diagnostics().contains("[clip-popup] no-activate paste -> Ctrl+V sent without moving the foreground"));
        EXPECT_TRUE(gtk_window_is_active(GTK_WINDOW(desk.window)));
        // The keys go back once the popup is gone: typed now, they reach the text view.
        EXPECT_TRUE(desk.pump_until([&] { return desk.diagnostics().contains("[clip-nav] off"); }, 10s))
            << desk.diagnostics();
        desk.tap(XK_Return);
        EXPECT_TRUE(desk.pump_until([&] { return desk.text() == "older entry\n"; }, 10s)) << "\"" << desk.text() << "\"";
    }

    TEST_F(ClipPopupPasteX11, APressBesideThePanelClosesThePopup)
    {
        // Near the right edge the tooltip's strip lies left of the panel,
        // over the bare desktop.
        desk.move_pointer(900, 100);
        ASSERT_EQ(program->call("open_clip_popup", "{}"), "200 null");
        ASSERT_TRUE(desk.pump_until([&] { return desk.popup_in_front(); }, 20s)) << desk.diagnostics();
        auto popup = testing::shown_window(desk.server.name(), "Clipboard");
        ASSERT_TRUE(popup);
        EXPECT_EQ(popup->box.width, 340 + 316) << "the panel and the strip";
        EXPECT_TRUE(desk.diagnostics().contains("[clip-popup] open mode=focus"));
        // A press in the first 350 ms may be the one that opened it.
        const auto shown = Steady::now();
        desk.pump_until([&] { return Steady::now() - shown > 500ms; }, 1s);

        desk.click(popup->box.x + 316 + 100, popup->box.y + 100);
        desk.pump_until([&] { return false; }, 300ms);
        EXPECT_TRUE(testing::shown_window(desk.server.name(), "Clipboard")) << "a press on the panel keeps it";
        desk.click(popup->box.x + 100, popup->box.y + 100);
        EXPECT_TRUE(desk.pump_until([&] { return !testing::shown_window(desk.server.name(), "Clipboard"); }, 10s))
            << desk.diagnostics();
        EXPECT_TRUE(desk.diagnostics().contains("[clip-popup] close reason=outside-click-watch"));
    }

    TEST_F(ClipPopupPasteX11, AnEntryPickedWithTheKeysLandsInTheWindowThePopupOpenedOver)
    {
        ASSERT_TRUE(copy_two("entry to paste", "a later copy"));

        ASSERT_TRUE(pick_the_older_entry());
        EXPECT_TRUE(desk.pump_until([&] { return desk.text() == "entry to paste"; }, 10s))
            << "the text view holds \"" << desk.text() << "\"\n"
            << desk.diagnostics();
        EXPECT_TRUE(gtk_window_is_active(GTK_WINDOW(desk.window))) << "the focus went back to the text view";
        EXPECT_EQ(desk.history(*program), (History { "entry to paste", "a later copy" }))
            << "the pasted entry moves to the top";
    }

    TEST_F(ClipPopupPasteX11, TheFilterBoxNarrowsTheListToWhatIsTypedAndEnterPastesIt)
    {
        ASSERT_TRUE(copy_two("apple pie", "banana split"));
        ASSERT_EQ(program->call("open_clip_popup", "{}"), "200 null");
        ASSERT_TRUE(desk.pump_until([&] { return desk.popup_in_front(); }, 20s)) << desk.diagnostics() << program->errors();
        // "/" opens the box; the letters go into it, not to the rows' keys
        // (a would pick the eleventh row, b the twelfth). Esc, which the
        // program's global Esc grab takes first, reaches the page and clears
        // the box rather than closing the popup.
        auto popup = testing::shown_window(desk.server.name(), "Clipboard");
        ASSERT_TRUE(popup);
        const testing::ScreenArea panel { popup->box.x, popup->box.y, int(popup->box.width), int(popup->box.height) };
        for (KeySym key : { XK_slash, XK_b, XK_a, XK_n })
            desk.tap(key);
        auto narrowed = testing::settled_picture(panel);
        ASSERT_TRUE(desk.type_on_keyboard({ { XK_Escape, True, 0 }, { XK_Escape, False, 60 } }));
        ASSERT_FALSE(testing::changed_picture(panel, narrowed).empty()) << "the box kept its text: " << desk.diagnostics();
        ASSERT_TRUE(testing::shown_window(desk.server.name(), "Clipboard")) << desk.diagnostics();
        // With "app" the newer copy no longer matches: Enter pastes the older one.
        for (KeySym key : { XK_a, XK_p, XK_p, XK_Return })
            desk.tap(key);
        EXPECT_TRUE(desk.pump_until([&] { return !testing::shown_window(desk.server.name(), "Clipboard"); }, 10s))
            << desk.diagnostics();
        EXPECT_FALSE(desk.diagnostics().contains("close reason=esc-global")) << desk.diagnostics();
        EXPECT_TRUE(desk.pump_until([&] { return desk.text() == "apple pie"; }, 10s))
            << "the text view holds \"" << desk.text() << "\"\n"
            << desk.diagnostics();
    }

    TEST_F(ClipPopupPasteX11, AnEntryPickedOverXtermPastesThereNotTheSelection)
    {
        ASSERT_TRUE(testing::tool_available("xterm"));
        ASSERT_TRUE(copy_two("entry for the terminal", "a later copy"));
        // What the user last selected somewhere, which Shift+Insert pastes in xterm.
        gtk_clipboard_set_text(gtk_clipboard_get(GDK_SELECTION_PRIMARY), "selected words", -1);
        const fs::path typed = desk.home.path() / "typed.txt";
        pid_t terminal = fork();
        if (terminal == 0) {
            execlp("xterm", "xterm", "-T", "Terminal target", "-e", "sh", "-c",
                fmt::format("stty raw -echo; exec cat > '{}'", typed.string()).c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
        ASSERT_GT(terminal, 0);
        struct Ended {
            pid_t pid;
            ~Ended()
            {
                kill(pid, SIGTERM);
                waitpid(pid, nullptr, 0);
            }
        } ended { terminal };
        ASSERT_TRUE(desk.pump_until([&] { return desk.active_title() == "Terminal target"; }, 20s)) << desk.active_title();

        ASSERT_TRUE(pick_the_older_entry());
        auto read_typed = [&] {
            std::ifstream in(typed);
            return std::string(std::istreambuf_iterator<char>(in), {});
        };
        EXPECT_TRUE(desk.pump_until([&] { return read_typed() == "entry for the terminal"; }, 10s))
            << "xterm got \"" << read_typed() << "\"\n" << desk.diagnostics();
    }

    TEST_F(ClipPopupPasteX11, ARichCopyAndAFileListGoBackInTheirForms)
    {
        const std::string markup = "<p>Rich <b>words</b></p>";
        const std::string uris = "file:///tmp/some%20file.txt\r\n";
        std::string rich_id, files_id;
        for (auto [bytes, target, text, id] : { std::tuple(&markup, "text/html", "Rich words", &rich_id),
                 std::tuple(&uris, "text/uri-list", "/tmp/some file.txt", &files_id) }) {
            testing::ClipboardOwner owner(*bytes, target);
            ASSERT_TRUE(desk.pump_until(
                [&] {
                    auto entries = desk.entries(*program);
                    if (!entries.is_array() || entries.empty() || entries[0].value("text", "") != text)
                        return false;
                    *id = entries[0].value("id", "");
                    return true;
                },
                10s))
                << target << ": " << desk.entries(*program).dump();
        }
        // Put back, the rich copy offers its markup beside its text ...
        ASSERT_EQ(program->call("clipboard_use", nlohmann::json({ { "id", rich_id } }).dump()), "200 null");
        ASSERT_TRUE(desk.pump_until([&] { return desk.clipboard_bytes("text/html") == markup; }, 10s))
            << desk.clipboard_bytes("text/html");
        EXPECT_EQ(desk.clipboard_text(), "Rich words");
        // ... and the files come back as files a file manager pastes.
        ASSERT_EQ(program->call("clipboard_use", nlohmann::json({ { "id", files_id } }).dump()), "200 null");
        ASSERT_TRUE(desk.pump_until([&] { return desk.clipboard_bytes("text/uri-list") == uris; }, 10s))
            << desk.clipboard_bytes("text/uri-list");
        auto targets = desk.clipboard_targets();
        EXPECT_NE(std::find(targets.begin(), targets.end(), "x-special/gnome-copied-files"), targets.end());
        EXPECT_EQ(desk.clipboard_bytes("x-special/gnome-copied-files"), "copy\nfile:///tmp/some%20file.txt");
        EXPECT_EQ(desk.clipboard_text(), "/tmp/some file.txt");
        EXPECT_EQ(desk.entries(*program).size(), 2u) << "putting back records no new entry";
    }

    TEST_F(ClipPopupPasteX11, EachCtrlVTypedWithSequencePasteOnPastesTheNextCopy)
    {
        ASSERT_EQ(program->call("clip_seq_set", R"({"mode":"fifo"})"), "200 null");
        desk.copy("first ");
        ASSERT_TRUE(desk.pump_until([&] { return desk.sequence_status(*program).value("remaining", 0) == 1; }, 10s))
            << program->errors();
        desk.copy("second");
        ASSERT_TRUE(desk.pump_until([&] { return desk.sequence_status(*program).value("remaining", 0) == 2; }, 10s));
        // Two queued: the oldest goes back on the clipboard for the first paste.
        ASSERT_TRUE(desk.pump_until([&] { return desk.clipboard_text() == "first "; }, 10s));

        ASSERT_TRUE(desk.type_paste());
        ASSERT_TRUE(desk.pump_until([&] { return desk.text() == "first "; }, 10s)) << "\"" << desk.text() << "\"";
        EXPECT_TRUE(desk.pump_until([&] { return desk.clipboard_text() == "second"; }, 10s))
            << "the paste put the next copy on the clipboard\n"
            << desk.diagnostics();
        EXPECT_EQ(desk.sequence_status(*program).value("remaining", -1), 1);

        // Past the 300 ms in which a second report of the same paste is
        // dropped, counted from the advance, which the program saw the press before.
        const auto advanced = Steady::now();
        desk.pump_until([&] { return Steady::now() - advanced > 350ms; }, 1s);
        ASSERT_TRUE(desk.type_paste());
        EXPECT_TRUE(desk.pump_until([&] { return desk.text() == "first second"; }, 10s)) << "\"" << desk.text() << "\"";
        EXPECT_TRUE(desk.pump_until([&] { return desk.sequence_status(*program).value("mode", "") == "off"; }, 10s))
            << "the last paste ends sequence paste";
        EXPECT_EQ(desk.sequence_status(*program).value("remaining", -1), 0);
        EXPECT_TRUE(desk.pump_until([&] { return desk.clipboard_text().empty(); }, 10s))
            << "an empty clipboard, so a further paste repeats nothing";
    }

    TEST_F(ClipPopupPasteX11, TheResizeGripSizesTheWindowAndKeepsTheClampedSize)
    {
        ASSERT_EQ(program->call("open_clip_popup", "{}"), "200 null");
        ASSERT_TRUE(desk.pump_until([&] { return desk.popup_in_front(); }, 20s)) << desk.diagnostics();
        auto settings = [&] {
            std::ifstream in(desk.data() / "settings.json");
            auto record = nlohmann::json::parse(in, nullptr, false);
            return std::pair(record.value("clip_popup_width", 0), record.value("clipboard_popup_max_height", 0));
        };
        // Opened left of the pointer, the popup keeps its right edge as it
        // is resized.
        auto opened = testing::shown_window(desk.server.name(), "Clipboard");
        ASSERT_TRUE(opened);
        const int right = opened->box.x + opened->box.width;

        // While the grip is dragged the window follows, the strip beside
        // the panel along, also below the height it was made with; the
        // settings wait for its end. Each size is sent once, as a drag's
        // last frame is: that one request has to land.
        for (auto [w, h] : { std::pair(420, 560), std::pair(300, 300) }) {
            ASSERT_EQ(program->call("clip_popup_resize", fmt::format(R"({{"w":{},"h":{},"commit":false}})", w, h)),
                "200 null");
            EXPECT_TRUE(desk.pump_until(
                [&] {
                    auto popup = testing::shown_window(desk.server.name(), "Clipboard");
                    return popup && popup->box.width == w + 316 && popup->box.height == h;
                },
                10s))
                << w << "x" << h << ": "
                << testing::shown_window(desk.server.name(), "Clipboard").value_or(testing::ShownWindow {}).box << "\n"
                << desk.diagnostics();
            auto popup = testing::shown_window(desk.server.name(), "Clipboard");
            EXPECT_EQ(popup ? popup->box.x + popup->box.width : 0, right) << w << "x" << h;
            EXPECT_NE(settings(), std::pair(w, h));
        }

        ASSERT_EQ(program->call("clip_popup_resize", R"({"w":100,"h":5000,"commit":true})"), "200 null");
        EXPECT_TRUE(desk.pump_until([&] { return settings() == std::pair(260, 1200); }, 10s))
            << settings().first << "x" << settings().second;
        auto refused = program->call("clip_popup_set_tip_rect", R"({"rect":{"x":1,"y":2,"w":3,"h":4}})");
        EXPECT_FALSE(refused.starts_with("200 ")) << "a tooltip rectangle without its radius is refused: " << refused;
        EXPECT_EQ(program->call("clip_popup_set_tip_rect", R"({"rect":[10,20,30,40,6]})"), "200 null");
        EXPECT_EQ(program->call("clip_popup_note_user_move", "{}"), "200 null");
    }

    TEST_F(ClipPopupPasteX11, ASnippetPicksIntoTheTextViewAndASecretOneOnlyAfterItsPin)
    {
        auto id_of = [](const std::string& reply) { return reply.substr(5, reply.size() - 6); };
        ASSERT_EQ(program->call("vault_setup_master", R"({"password":"correct horse"})"), "200 null") << program->errors();
        auto group = id_of(program->call("templates_add_group", R"({"name":"Mail"})"));
        ASSERT_TRUE(program->call("templates_add_item",
            fmt::format(R"({{"groupId":"{}","title":"","text":"hello from a snippet","secret":false}})", group)).starts_with("200 "));
        ASSERT_TRUE(program->call("templates_add_item",
            fmt::format(R"({{"groupId":"{}","title":"pass","text":" s3cret value","secret":true}})", group)).starts_with("200 "));
        ASSERT_EQ(program->call("vault_set_paste_pin", R"({"current":null,"master":null,"newPin":"2468"})"), "200 null");

        // The snippets tab lists them in order; its key 1 pastes the first.
        auto pick = [&](KeySym key) {
            return desk.pump_until(
                [&] {
                    if (!testing::shown_window(desk.server.name(), "Clipboard"))
                        return true;
                    desk.tap(key);
                    return desk.pump_until([&] { return !testing::shown_window(desk.server.name(), "Clipboard"); }, 1s);
                },
                20s);
        };
        ASSERT_EQ(program->call("open_clip_popup_templates", "{}"), "200 null");
        ASSERT_TRUE(desk.pump_until([&] { return desk.popup_in_front(); }, 20s)) << desk.diagnostics() << program->errors();
        ASSERT_TRUE(pick(XK_1)) << desk.diagnostics();
        EXPECT_TRUE(desk.pump_until([&] { return desk.text() == "hello from a snippet"; }, 10s))
            << "the text view holds \"" << desk.text() << "\"\n" << desk.diagnostics();
        ASSERT_TRUE(desk.bring_text_view_forward());

        // The secret one asks for the PIN in the panel; once it is typed the
        // paste goes on by itself, kept out of the history.
        ASSERT_EQ(program->call("open_clip_popup_templates", "{}"), "200 null");
        ASSERT_TRUE(desk.pump_until([&] { return desk.popup_in_front(); }, 20s)) << desk.diagnostics();
        ASSERT_TRUE(desk.pump_until(
            [&] {
                desk.tap(XK_2);
                return desk.pump_until([&] { return desk.diagnostics().contains("[vault] gate from=popup ask=pin"); }, 1s);
            },
            20s))
            << desk.diagnostics();
        EXPECT_EQ(desk.text(), "hello from a snippet") << "nothing pasted before the PIN";
        ASSERT_TRUE(desk.pump_until(
            [&] {
                // A "2" typed while the dialog came up may stand in the field.
                for (int i = 0; i < 10; ++i)
                    desk.tap(XK_BackSpace);
                for (KeySym key : { XK_2, XK_4, XK_6, XK_8 })
                    desk.tap(key);
                return desk.pump_until([&] { return desk.text() == "hello from a snippet s3cret value"; }, 3s);
            },
            20s))
            << "the text view holds \"" << desk.text() << "\"\n" << desk.diagnostics();
        auto kept = desk.history(*program);
        EXPECT_EQ(std::count(kept.begin(), kept.end(), " s3cret value"), 0) << "a secret stays out of the history";
        EXPECT_FALSE(desk.diagnostics().contains("s3cret")) << "nor does it reach a log line";
    }

}
}
