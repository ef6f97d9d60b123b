// The region overlay timed from outside, as a user sees it: a key press made
// by another process (`xdotool key Print`) to the overlay on glass, against
// a warm flameshot daemon asked the way a desktop's key binding asks it
// (openbox runs `flameshot gui` on Shift+Ctrl+F12, pressed the same way),
// both on the same Xvfb screen under openbox, sessions alternating, every
// process on the same cores (ORVANE_BENCH_CORES, 0-2).
// A connection of its own reads the screen's four edges, two pixels deep,
// from the root window every 0.5 ms, all four at one moment: ours draws its frame there and the
// peer dims them, and together they cross every band a page could paint
// in. The first pixels are the first look where some edge pixels differ
// from the desktop and are not black, the overlay is whole at the first
// look where all of them do. A look with strip pixels gone black where the
// desktop was not is a black frame: a window mapped before its first paint.
// After that the strips are watched until they settle: the overlay is
// complete at the first look that showed what they settled on, and a
// session whose first pixels came 16 ms or more before that showed a
// part-painted overlay (a band of rows first, or the dimming before the
// marks).
// Prints, per screen size, the cores and the load, each program's medians,
// interquartiles and worst, the black frames and the part-painted sessions
// (ours also in the first session after each start), flameshot/ours, the
// same paired session by session, and ours by the parity of their place in
// a start. Run it as `build/bench_overlay_glass` under a session bus
// (dbus-run-session), with
//   ORVANE_BENCH_RUNS=N     sessions of each program per size (20)
//   ORVANE_BENCH_STARTS=N   starts of our program per size (2), each with
//                           its first session reported on its own
//   ORVANE_BENCH_SIZES=4k or 1080 for one size only
//   ORVANE_BENCH_PICOM=1    with picom compositing the screen
//   ORVANE_BENCH_LOAD=N     N busy loops on the same cores all along
//   ORVANE_BENCH_SHOTS=DIR  the screen as each program's last session showed
//                           it when whole or after 5 s (PPM)
//   ORVANE_BENCH_TRACE=1    each session's times, our program's stages of
//                           it from the key press, each different look of
//                           the strips from the first pixels on and the
//                           windows over the first pixel changed (and with
//                           SHOTS, each of our sessions' screen, and the
//                           screen at the first pixels when not whole yet)
//   ORVANE_BENCH_FIRST=N    instead: N starts per size, each watched from its
//                           first moment for black and for our windows on
//                           the screen before the overlay's first frame,
//                           with the key 1, 3 or 6 s after the start; the
//                           first session against the fifth, beside
//                           flameshot's first after a fresh daemon
//   ORVANE_BENCH_LOGS=DIR   with FIRST: each start's log and error output
//                           kept in DIR (start-N-geom.log, start-N.err)

#include "figures.h"
#include "program_windows.h"
#include "private_screen.h"
#include "warm_ups.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <set>
#include <sched.h>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;
namespace fs = std::filesystem;
using orvane::bench::PrivateScreen;
using orvane::bench::start_child;
using orvane::bench::stop_child;

constexpr unsigned long desktop_colour = 0x5a7896;

double ms_since(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

int env_int(const char* name, int fallback)
{
    const char* value = std::getenv(name);
    return value && *value ? std::max(1, std::atoi(value)) : fallback;
}

std::string env_text(const char* name)
{
    const char* value = std::getenv(name);
    return value ? value : "";
}

std::string cores_text()
{
    const std::string cores = env_text("ORVANE_BENCH_CORES");
    return cores.empty() ? "0-2" : cores;
}

// Every process started from here inherits the cores.
void pin_to_cores(const std::string& list)
{
    cpu_set_t set;
    CPU_ZERO(&set);
    std::istringstream in(list);
    for (std::string part; std::getline(in, part, ',');) {
        auto dash = part.find('-');
        int from = std::atoi(part.c_str()), to = dash == std::string::npos ? from : std::atoi(part.c_str() + dash + 1);
        for (int core = from; core <= to; ++core)
            CPU_SET(core, &set);
    }
    sched_setaffinity(0, sizeof set, &set);
}

// `argv` in a child of its own process group (ended with it), with `env`
// added to this process's environment and its output in `out` (or nowhere).
pid_t launch(std::vector<std::string> argv, const std::vector<std::string>& env, const fs::path& out = {})
{
    return start_child([&] {
        setpgid(0, 0);
        for (const auto& entry : env)
            putenv(const_cast<char*>(entry.c_str()));
        int file = ::open(out.empty() ? "/dev/null" : out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        int errors = out.empty() ? file : ::open((out.string() + ".err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(file, 1);
        dup2(errors, 2);
        std::vector<char*> args;
        for (auto& arg : argv)
            args.push_back(arg.data());
        args.push_back(nullptr);
        execvp(args[0], args.data());
    });
}

void end_group(pid_t pid)
{
    if (pid > 0)
        ::kill(-pid, SIGTERM);
    stop_child(pid);
}

// One look at the strips: how many pixels differ from the desktop (and are
// not black), how many went black, of how many.
struct LookCount {
    std::size_t changed = 0, black = 0, total = 0;
    std::size_t first_black = 0; // its index along the strips
    std::size_t first_changed = 0; // likewise
    std::uint64_t digest = 0; // of every strip pixel, to tell looks apart
};

class StripWatch {
public:
    StripWatch(const std::string& display, int width, int height)
        : m_display(XOpenDisplay(display.c_str()))
        , m_width(width)
        , m_height(height)
    {
    }
    ~StripWatch()
    {
        if (m_display)
            XCloseDisplay(m_display);
    }
    StripWatch(const StripWatch&) = delete;
    StripWatch& operator=(const StripWatch&) = delete;

    bool ok() const { return m_display != nullptr; }

    // The strips as they are now, as the desktop to compare with.
    void take_desktop() { m_desktop = strips(); }

    LookCount look()
    {
        auto now = strips();
        LookCount count;
        count.total = now.size();
        count.digest = 1469598103934665603ull;
        for (auto pixel : now)
            count.digest = (count.digest ^ pixel) * 1099511628211ull;
        for (std::size_t i = 0; i < now.size() && i < m_desktop.size(); ++i) {
            if (now[i] == m_desktop[i])
                continue;
            if (now[i] == 0 && count.black++ == 0)
                count.first_black = i;
            else if (now[i] == 0)
                continue;
            else if (count.changed++ == 0)
                count.first_changed = i;
        }
        return count;
    }

    // The screen's place of the strips' `index`-th pixel.
    std::pair<int, int> place_of(std::size_t index) const
    {
        const std::size_t column = 2 * std::size_t(m_height), row = 2 * std::size_t(m_width);
        if (index < column)
            return { int(index % 2), int(index / 2) };
        if ((index -= column) < column)
            return { m_width - 2 + int(index % 2), int(index / 2) };
        if ((index -= column) < row)
            return { int(index % std::size_t(m_width)), int(index / std::size_t(m_width)) };
        index -= row;
        return { int(index % std::size_t(m_width)), m_height - 2 + int(index / std::size_t(m_width)) };
    }

    // The viewable top-level windows (with their children's names: a
    // window manager's frame holds the client) over the strips' `index`-th pixel.
    std::string windows_over(std::size_t index)
    {
        auto [x, y] = place_of(index);
        std::string out = std::to_string(x) + "," + std::to_string(y) + ": ";
        Window root = DefaultRootWindow(m_display), parent, *children = nullptr;
        unsigned int n = 0;
        if (!XQueryTree(m_display, root, &root, &parent, &children, &n))
            return out;
        for (unsigned int i = 0; i < n; ++i) {
            XWindowAttributes a {};
            if (!XGetWindowAttributes(m_display, children[i], &a) || a.map_state != IsViewable || x < a.x
                || x >= a.x + a.width || y < a.y || y >= a.y + a.height)
                continue;
            std::string name = orvane::testing::window_title(m_display, children[i]);
            Window r, p, *inner = nullptr;
            unsigned int m = 0;
            if (XQueryTree(m_display, children[i], &r, &p, &inner, &m))
                for (unsigned int j = 0; j < m; ++j)
                    name += "/" + orvane::testing::window_title(m_display, inner[j]);
            if (inner)
                XFree(inner);
            out += "[" + name + " " + std::to_string(a.width) + "x" + std::to_string(a.height) + "] ";
        }
        if (children)
            XFree(children);
        return out;
    }

    // Writes the whole screen to `path` as a PPM picture.
    void save_screen(const fs::path& path)
    {
        XImage* image = XGetImage(m_display, DefaultRootWindow(m_display), 0, 0, unsigned(m_width),
            unsigned(m_height), AllPlanes, ZPixmap);
        if (!image)
            return;
        std::ofstream out(path, std::ios::binary);
        out << "P6\n" << m_width << " " << m_height << "\n255\n";
        for (int y = 0; y < m_height; ++y)
            for (int x = 0; x < m_width; ++x) {
                unsigned long p = XGetPixel(image, x, y);
                char rgb[3] = { char(p >> 16), char(p >> 8), char(p) };
                out.write(rgb, 3);
            }
        XDestroyImage(image);
    }

private:
    void read(std::vector<unsigned long>& out, int x, int y, int w, int h)
    {
        XImage* image
            = XGetImage(m_display, DefaultRootWindow(m_display), x, y, unsigned(w), unsigned(h), AllPlanes, ZPixmap);
        if (!image)
            return;
        for (int row = 0; row < h; ++row)
            for (int col = 0; col < w; ++col)
                out.push_back(XGetPixel(image, col, row) & 0xffffff);
        XDestroyImage(image);
    }
    // The four strips at one moment: with the server held, no other
    // client's drawing lands between their reads, which would show a look
    // in pieces that the screen never showed.
    std::vector<unsigned long> strips()
    {
        std::vector<unsigned long> out;
        XGrabServer(m_display);
        read(out, 0, 0, 2, m_height);
        read(out, m_width - 2, 0, 2, m_height);
        read(out, 0, 0, m_width, 2);
        read(out, 0, m_height - 2, m_width, 2);
        XUngrabServer(m_display);
        XFlush(m_display);
        return out;
    }

    Display* m_display;
    int m_width, m_height;
    std::vector<unsigned long> m_desktop;
};

// One session as the screen showed it, in ms from the trigger.
struct Session {
    Clock::time_point pressed;
    double first_ms = -1, whole_ms = -1;
    // When the strips first showed what they settled on (the crosshair's
    // ends and every other mark there included).
    double complete_ms = -1;
    double black_ms = 0; // how long strip pixels stood black
    std::string black_under; // the windows over the first black pixel, traced
    // Each different look from the first pixels on: when, and the share of
    // the strips changed (per mille), traced.
    std::string steps;
    std::string first_under; // the windows over the first pixel changed, traced
};

// One look's time, digest and changed share (per mille).
struct Look {
    double at = 0;
    std::uint64_t digest = 0;
    std::size_t changed_permille = 0;
};

std::size_t permille(const LookCount& count)
{
    return count.total ? count.changed * 1000 / count.total : 0;
}

constexpr double whole_share = 0.995;
// The strips are settled once they stayed the same this long.
constexpr double settle_ms = 300;
// A session whose strips took this long or longer from their first change
// to what they settled on showed a part-painted overlay for a frame or more.
constexpr double part_painted_ms = 16;

// Looks on after the overlay became whole until the strips settle (1 s at
// most): answers when they first showed what they settled on.
double settled_at(StripWatch& watch, Clock::time_point start, double whole_ms, std::vector<Look>& looks)
{
    double last_change = whole_ms;
    std::uint64_t last = looks.back().digest;
    while (ms_since(start) - last_change < settle_ms && ms_since(start) - whole_ms < 1000) {
        std::this_thread::sleep_for(500us);
        auto count = watch.look();
        double at = ms_since(start);
        looks.push_back({ at, count.digest, permille(count) });
        if (count.digest != last)
            last = count.digest, last_change = at;
    }
    for (const auto& look : looks)
        if (look.digest == last)
            return look.at;
    return -1;
}

// The different looks from `first_ms` on, as "ms:share" pairs.
std::string steps_of(const std::vector<Look>& looks, double first_ms)
{
    std::string out;
    std::uint64_t last = 0;
    for (const auto& look : looks) {
        if (look.at < first_ms || look.digest == last)
            continue;
        last = look.digest;
        char part[48];
        std::snprintf(part, sizeof part, " %.1f:%zu", look.at, look.changed_permille);
        out += part;
    }
    return out;
}

bool part_painted(const Session& s)
{
    return s.first_ms >= 0 && s.complete_ms >= 0 && s.complete_ms - s.first_ms >= part_painted_ms;
}

// `before_first` runs at each look until the first pixels show.
Session one_session(StripWatch& watch, const std::vector<std::string>& trigger, const std::vector<std::string>& env,
    const fs::path& shot, const std::function<void()>& before_first = {})
{
    watch.take_desktop();
    Session session;
    auto start = Clock::now();
    session.pressed = start;
    pid_t trigger_pid = launch(trigger, env);
    std::optional<Clock::time_point> black_since;
    std::vector<Look> looks;
    while (ms_since(start) < 5000) {
        if (before_first && session.first_ms < 0)
            before_first();
        auto count = watch.look();
        double at = ms_since(start);
        looks.push_back({ at, count.digest, permille(count) });
        if (count.black * 100 >= count.total) {
            if (!black_since)
                black_since = Clock::now();
            if (session.black_under.empty() && std::getenv("ORVANE_BENCH_TRACE"))
                session.black_under = watch.windows_over(count.first_black);
        } else if (black_since) {
            session.black_ms += ms_since(*black_since);
            black_since.reset();
        }
        if (session.first_ms < 0 && count.changed >= 2) {
            session.first_ms = at;
            if (std::getenv("ORVANE_BENCH_TRACE"))
                session.first_under = watch.windows_over(count.first_changed);
            if (std::getenv("ORVANE_BENCH_TRACE") && !shot.empty() && double(count.changed) < whole_share * double(count.total))
                watch.save_screen(shot.string() + "-first.ppm");
        }
        if (double(count.changed) >= whole_share * double(count.total)) {
            session.whole_ms = at;
            break;
        }
        std::this_thread::sleep_for(500us);
    }
    if (black_since)
        session.black_ms += ms_since(*black_since);
    if (session.whole_ms >= 0)
        session.complete_ms = settled_at(watch, start, session.whole_ms, looks);
    if (std::getenv("ORVANE_BENCH_TRACE") && session.first_ms >= 0)
        session.steps = steps_of(looks, session.first_ms);
    if (!shot.empty())
        watch.save_screen(shot);
    stop_child(trigger_pid);
    // Ended as a user ends it; then the desktop is back before the next.
    orvane::bench::run_tool({ "xdotool", "key", "Escape" });
    auto ended = Clock::now();
    for (auto count = watch.look(); ms_since(ended) < 5000 && count.changed + count.black > 0; count = watch.look())
        std::this_thread::sleep_for(10ms);
    std::this_thread::sleep_for(300ms);
    return session;
}

struct Spread {
    double median = -1, low = -1, high = -1, worst = -1;
    std::size_t n = 0;
};

Spread spread_of(std::vector<double> values)
{
    Spread s;
    std::erase_if(values, [](double v) { return v < 0; });
    s.n = values.size();
    if (values.empty())
        return s;
    std::ranges::sort(values);
    auto at = [&](double q) { return values[std::min(values.size() - 1, std::size_t(q * double(values.size() - 1) + 0.5))]; };
    s.median = at(0.5), s.low = at(0.25), s.high = at(0.75), s.worst = values.back();
    return s;
}

std::string text_of(const Spread& s)
{
    char line[160];
    std::snprintf(line, sizeof line, "median %6.1f ms  interquartile %6.1f-%6.1f  worst %6.1f  (%zu)", s.median, s.low,
        s.high, s.worst, s.n);
    return line;
}

std::string read_all(const fs::path& path)
{
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The stages our program stamped on its error output since `offset` (bytes
// read so far, moved on), in ms from the session's key press: both clocks
// are the system's monotonic one.
std::string stages_since(const fs::path& errors, std::size_t& offset, Clock::time_point pressed)
{
    std::string text = read_all(errors);
    if (offset > text.size())
        offset = 0;
    std::istringstream lines(text.substr(offset));
    offset = text.size();
    const double pressed_ms = std::chrono::duration<double, std::milli>(pressed.time_since_epoch()).count();
    const std::string mark = "[perf region] stage ";
    std::string out;
    for (std::string line; std::getline(lines, line);) {
        auto at = line.find(mark);
        auto when = line.rfind(" at ");
        if (at == std::string::npos || when == std::string::npos || when < at + mark.size())
            continue;
        char part[96];
        std::snprintf(part, sizeof part, "    %-28s %7.1f\n", line.substr(at + mark.size(), when - at - mark.size()).c_str(),
            std::atof(line.c_str() + when + 4) - pressed_ms);
        out += part;
    }
    return out;
}

// Our program's home, its warm-ups over (bounded), the main window in the tray.
struct Ours {
    pid_t pid = -1;
    fs::path home;
};

// Started afresh in `home` with `args`, at once.
Ours launch_ours(const std::vector<std::string>& env, const fs::path& home, std::vector<std::string> args = {})
{
    fs::remove_all(home);
    for (auto sub : { "config", "data/com.quenlow.orvane", "cache", "tmp", "run" })
        fs::create_directories(home / sub);
    fs::permissions(home / "run", fs::perms::owner_all);
    // Feedback after a capture is not what is timed.
    std::ofstream(home / "data/com.quenlow.orvane/settings.json")
        << R"({"feedback_flash":false,"feedback_sound":false,"auto_clipboard":false})";
    auto program_env = env;
    for (auto [name, sub] : { std::pair { "HOME=", "" }, { "XDG_CONFIG_HOME=", "config" }, { "XDG_DATA_HOME=", "data" },
             { "XDG_CACHE_HOME=", "cache" }, { "TMPDIR=", "tmp" }, { "XDG_RUNTIME_DIR=", "run" } })
        program_env.push_back(name + (home / sub).string());
    args.insert(args.begin(), (fs::read_symlink("/proc/self/exe").parent_path() / "orvane").string());
    return { launch(args, program_env, home / "out.txt"), home };
}

Ours start_ours(const std::vector<std::string>& env, const fs::path& home)
{
    Ours ours = launch_ours(env, home);
    auto begun = Clock::now();
    while (ms_since(begun) < 60'000) {
        std::string geom;
        for (const auto& entry : fs::recursive_directory_iterator(home / "tmp", fs::directory_options::skip_permission_denied))
            if (entry.path().filename() == "orvane-geom.log")
                geom = read_all(entry.path());
        if (orvane::testing::warm_ups_over(geom, read_all(home / "out.txt.err")))
            break;
        std::this_thread::sleep_for(100ms);
    }
    // The main window opens at the start; closed, as a user leaves it, it
    // goes to the tray, and a capture has nothing of ours to take off the
    // screen first, as the peer's daemon has not.
    orvane::bench::run_tool({ "xdotool", "key", "alt+F4" });
    std::this_thread::sleep_for(1500ms);
    return ours;
}

// openbox's own configuration with Print left to us (it runs a screenshot
// tool on it) and the peer's key binding.
fs::path window_manager_config(const fs::path& folder)
{
    std::string rc = read_all("/etc/xdg/openbox/rc.xml");
    if (auto at = rc.find("<keybind key=\"Print\">"); at != std::string::npos)
        rc.erase(at, rc.find("</keybind>", at) + std::string("</keybind>").size() - at);
    if (auto at = rc.find("</keyboard>"); at != std::string::npos)
        rc.insert(at, "<keybind key=\"S-C-F12\"><action name=\"Execute\"><command>flameshot gui</command></action></keybind>\n");
    fs::create_directories(folder);
    std::ofstream(folder / "rc.xml") << rc;
    return folder / "rc.xml";
}

const std::vector<std::string> ours_key = { "xdotool", "key", "Print" };
const std::vector<std::string> peer_key = { "xdotool", "key", "shift+ctrl+F12" };

int env_int_or_zero(const char* name)
{
    const char* value = std::getenv(name);
    return value && *value ? std::max(0, std::atoi(value)) : 0;
}

double load_now()
{
    double one = -1;
    std::ifstream("/proc/loadavg") >> one;
    return one;
}

// One start of ours, timed and watched from its first moment: whether the
// screen went black and which of our windows showed, or were framed by the
// window manager before the key, ahead of the overlay's first frame, the
// first session's key press to whole, and the fifth's.
struct FirstStart {
    bool black = false;
    std::string black_under; // the windows over the first black pixel, traced
    std::set<std::string> shown;
    double first_whole = -1, fifth_whole = -1;
};

FirstStart first_start(StripWatch& watch, orvane::testing::ProgramWindows& windows, const std::vector<std::string>& env,
    const fs::path& home, std::chrono::milliseconds press_after)
{
    FirstStart out;
    watch.take_desktop();
    // A sign-in start: the main window stays in the tray, as the peer's
    // daemon shows nothing.
    Ours ours = launch_ours(env, home, { "--autostart" });
    auto begun = Clock::now();
    bool first_frame = false, asked = false;
    auto look_at_ours = [&] {
        if (first_frame)
            return;
        const auto& screen = windows.screen();
        for (const auto& w : windows.of(ours.pid)) {
            const auto& f = w.frame;
            bool whole_overlay = w.title == "Region Capture" && f.x == screen.x && f.y == screen.y
                && f.width == screen.width && f.height == screen.height && w.shown.width == screen.width
                && w.shown.height == screen.height;
            if (whole_overlay) {
                first_frame = true;
                return;
            }
            if (!w.shown.empty() || (w.managed && !asked))
                out.shown.insert(w.title + " " + std::to_string(f.width) + "x" + std::to_string(f.height) + "@"
                    + std::to_string(f.x) + "," + std::to_string(f.y) + " showing " + std::to_string(w.shown.width) + "x"
                    + std::to_string(w.shown.height) + "@" + std::to_string(w.shown.x) + "," + std::to_string(w.shown.y)
                    + (w.managed ? " framed" : ""));
        }
    };
    while (Clock::now() - begun < press_after) {
        look_at_ours();
        auto count = watch.look();
        if (count.black * 100 >= count.total && !out.black) {
            out.black = true;
            if (std::getenv("ORVANE_BENCH_TRACE"))
                out.black_under = "before the key: " + watch.windows_over(count.first_black);
        }
        std::this_thread::sleep_for(1ms);
    }
    asked = true;
    auto first = one_session(watch, ours_key, env, {}, look_at_ours);
    if (first.black_ms > 0 && !out.black)
        out.black_under = first.black_under;
    out.black = out.black || first.black_ms > 0;
    out.first_whole = first.whole_ms;
    for (int later = 2; later <= 5; ++later) {
        auto session = one_session(watch, ours_key, env, {});
        if (later == 5)
            out.fifth_whole = session.whole_ms;
    }
    end_group(ours.pid);
    return out;
}

// The start's log and error output, to read where a slow or missing first
// session's time went.
void keep_logs(const fs::path& home, int start)
{
    const fs::path into = env_text("ORVANE_BENCH_LOGS");
    if (into.empty())
        return;
    fs::create_directories(into);
    const std::string name = "start-" + std::to_string(start);
    std::error_code ignored;
    fs::copy_file(home / "out.txt.err", into / (name + ".err"), fs::copy_options::overwrite_existing, ignored);
    for (const auto& entry : fs::recursive_directory_iterator(home / "tmp", fs::directory_options::skip_permission_denied))
        if (entry.path().filename() == "orvane-geom.log")
            fs::copy_file(entry.path(), into / (name + "-geom.log"), fs::copy_options::overwrite_existing, ignored);
}

// The first session after each of `starts` starts of ours, the key pressed
// 1, 3 and 6 s after the start in turn, beside flameshot's first session
// after a fresh daemon started as long before.
void first_session_figures(StripWatch& watch, const std::string& display, const std::vector<std::string>& env,
    const fs::path& home, pid_t& peer, int starts)
{
    orvane::testing::ProgramWindows windows(display);
    const std::chrono::milliseconds delays[] = { 1000ms, 3000ms, 6000ms };
    const double load_before = load_now();
    int ours_black = 0, ours_shown = 0, peer_black = 0;
    std::set<std::string> shown;
    std::vector<double> first_whole, fifth_whole, ratios, peer_whole;
    for (int start = 0; start < starts; ++start) {
        auto delay = delays[start % 3];
        auto mine = first_start(watch, windows, env, home, delay);
        keep_logs(home, start);
        ours_black += mine.black;
        ours_shown += !mine.shown.empty();
        shown.insert(mine.shown.begin(), mine.shown.end());
        first_whole.push_back(mine.first_whole);
        fifth_whole.push_back(mine.fifth_whole);
        if (mine.first_whole > 0 && mine.fifth_whole > 0)
            ratios.push_back(mine.first_whole / mine.fifth_whole);

        end_group(peer);
        watch.take_desktop();
        peer = launch({ "flameshot" }, env);
        std::this_thread::sleep_for(delay);
        auto theirs = one_session(watch, peer_key, env, {});
        peer_black += theirs.black_ms > 0;
        peer_whole.push_back(theirs.whole_ms);
        if (std::getenv("ORVANE_BENCH_TRACE"))
            std::printf("  start %d, key %lld ms after it: ours black %d %s, shown %zu, first %.1f, fifth %.1f; "
                        "flameshot black %.1f ms, first %.1f\n",
                start, static_cast<long long>(delay.count()), mine.black, mine.black_under.c_str(), mine.shown.size(),
                mine.first_whole, mine.fifth_whole, theirs.black_ms, theirs.whole_ms);
    }
    const auto& screen = windows.screen();
    std::printf("first session after a start %dx%d, %d starts (key 1, 3, 6 s after), load %.1f before, %.1f after:\n",
        screen.width, screen.height, starts, load_before, load_now());
    std::printf("  ours: black before the overlay in %d of %d; a window of ours on the screen before its first frame "
                "in %d of %d%s\n",
        ours_black, starts, ours_shown, starts, shown.empty() ? "" : ":");
    for (const auto& line : shown)
        std::printf("    %s\n", line.c_str());
    std::printf("  ours       first session whole %s\n             fifth session whole %s\n", text_of(spread_of(first_whole)).c_str(),
        text_of(spread_of(fifth_whole)).c_str());
    auto ratio = spread_of(ratios);
    const auto slow_firsts = std::ranges::count_if(ratios, [](double r) { return r > 1.2; });
    std::printf("             first/fifth: median %.2fx, worst %.2fx, above 1.2x in %td of %zu\n", ratio.median,
        ratio.worst, slow_firsts, ratios.size());
    auto theirs = spread_of(peer_whole);
    std::printf("  flameshot  first session after a fresh daemon whole %s; black in %d of %d\n", text_of(theirs).c_str(),
        peer_black, starts);
    auto ours = spread_of(first_whole);
    std::printf("  flameshot/ours first sessions: whole %.2fx\n",
        ours.median > 0 && theirs.median > 0 ? theirs.median / ours.median : 0.0);
}

void size_figures(int width, int height, const fs::path& shots)
{
    PrivateScreen screen(width, height);
    if (!screen.up()) {
        std::printf("%dx%d: no X server\n", width, height);
        return;
    }
    std::vector<std::string> env = { "DISPLAY=" + screen.name() };
    setenv("DISPLAY", screen.name().c_str(), 1);
    {
        // The server starts over once its last client (the screen's probe)
        // left, and refuses connections meanwhile.
        Display* display = nullptr;
        for (auto begun = Clock::now(); !display && ms_since(begun) < 5000; std::this_thread::sleep_for(20ms))
            display = XOpenDisplay(screen.name().c_str());
        if (!display) {
            std::printf("%dx%d: the X server took no connection\n", width, height);
            return;
        }
        XSetWindowBackground(display, DefaultRootWindow(display), desktop_colour);
        XClearWindow(display, DefaultRootWindow(display));
        XSetCloseDownMode(display, RetainPermanent);
        XCloseDisplay(display);
    }
    fs::path home = fs::temp_directory_path() / ("orvane-bench-glass-" + std::to_string(::getpid()));
    pid_t wm = launch({ "openbox", "--config-file", window_manager_config(home.string() + "-wm").string() }, env);
    pid_t compositor = env_text("ORVANE_BENCH_PICOM").empty() ? -1 : launch({ "picom", "--backend", "xrender" }, env);
    pid_t peer = launch({ "flameshot" }, env);
    // Started from here, the loops share the cores every program is pinned to.
    std::vector<pid_t> busy;
    for (int loop = 0; loop < env_int_or_zero("ORVANE_BENCH_LOAD"); ++loop)
        busy.push_back(launch({ "sh", "-c", "while :; do :; done" }, env));
    std::this_thread::sleep_for(1s);
    StripWatch watch(screen.name(), width, height);
    if (const int first_starts = env_int_or_zero("ORVANE_BENCH_FIRST"); first_starts > 0) {
        first_session_figures(watch, screen.name(), env, home, peer, first_starts);
        for (pid_t loop : busy)
            end_group(loop);
        fs::remove_all(home);
        fs::remove_all(home.string() + "-wm");
        end_group(peer);
        end_group(compositor);
        end_group(wm);
        return;
    }
    const int runs = env_int("ORVANE_BENCH_RUNS", 20), starts = env_int("ORVANE_BENCH_STARTS", 2);
    std::vector<double> ours_first, ours_whole, peer_first, peer_whole, start_first, start_whole;
    std::vector<double> ours_complete, peer_complete;
    // Each of ours against the peer's session right after it, and ours by
    // the parity of their place in a start: a session that leaves the next
    // one slower shows as two medians apart.
    std::vector<double> pair_ratios, odd_whole, even_whole, steps_between;
    int ours_black = 0, peer_black = 0, start_black = 0;
    int ours_part = 0, peer_part = 0, start_part = 0;
    double ours_black_worst = 0, peer_black_worst = 0;
    const double load_before = [] {
        double one = -1;
        std::ifstream("/proc/loadavg") >> one;
        return one;
    }();
    // flameshot's first session after its daemon started is left out: warm.
    (void)one_session(watch, peer_key, env, {});
    for (int start = 0; start < starts; ++start) {
        Ours ours = start_ours(env, home);
        std::size_t stages_read = read_all(home / "out.txt.err").size();
        double last_whole = -1;
        int sessions = (runs + starts - 1) / starts;
        for (int run = 0; run < sessions; ++run) {
            bool last = std::getenv("ORVANE_BENCH_TRACE") || (start + 1 == starts && run + 1 == sessions);
            auto mine = one_session(watch, ours_key, env,
                last && !shots.empty() ? shots / ("ours-" + std::to_string(width) + "-" + std::to_string(run) + ".ppm") : fs::path());
            if (run == 0) {
                start_first.push_back(mine.first_ms);
                start_whole.push_back(mine.whole_ms);
                start_black += mine.black_ms > 0;
                start_part += part_painted(mine);
            } else {
                ours_complete.push_back(mine.complete_ms);
                ours_part += part_painted(mine);
                ours_first.push_back(mine.first_ms);
                ours_whole.push_back(mine.whole_ms);
                ours_black += mine.black_ms > 0;
                ours_black_worst = std::max(ours_black_worst, mine.black_ms);
            }
            auto theirs = one_session(watch, peer_key, env,
                last && !shots.empty() ? shots / ("flameshot-" + std::to_string(width) + ".ppm") : fs::path());
            peer_first.push_back(theirs.first_ms);
            peer_whole.push_back(theirs.whole_ms);
            peer_black += theirs.black_ms > 0;
            peer_complete.push_back(theirs.complete_ms);
            if (run > 0 && mine.whole_ms > 0 && theirs.whole_ms > 0)
                pair_ratios.push_back(theirs.whole_ms / mine.whole_ms);
            if (run > 0 && mine.whole_ms > 0) {
                (run % 2 ? odd_whole : even_whole).push_back(mine.whole_ms);
                if (last_whole > 0)
                    steps_between.push_back(std::abs(mine.whole_ms - last_whole));
            }
            last_whole = run > 0 ? mine.whole_ms : -1;
            peer_part += part_painted(theirs);
            peer_black_worst = std::max(peer_black_worst, theirs.black_ms);
            if (std::getenv("ORVANE_BENCH_TRACE"))
                std::printf("  start %d run %d: ours first %.1f whole %.1f complete %.1f black %.1f %s; flameshot "
                            "first %.1f whole %.1f complete %.1f black %.1f %s\n    ours' looks (ms:changed per mille)%s; first under %s\n",
                    start, run, mine.first_ms, mine.whole_ms, mine.complete_ms, mine.black_ms, mine.black_under.c_str(),
                    theirs.first_ms, theirs.whole_ms, theirs.complete_ms, theirs.black_ms, theirs.black_under.c_str(),
                    mine.steps.c_str(), mine.first_under.c_str());
            if (std::getenv("ORVANE_BENCH_TRACE"))
                std::printf("%s", stages_since(home / "out.txt.err", stages_read, mine.pressed).c_str());
        }
        end_group(ours.pid);
    }
    for (pid_t loop : busy)
        end_group(loop);
    fs::remove_all(home);
    fs::remove_all(home.string() + "-wm");
    end_group(peer);
    end_group(compositor);
    end_group(wm);

    double load_after = -1;
    std::ifstream("/proc/loadavg") >> load_after;
    auto o_first = spread_of(ours_first), o_whole = spread_of(ours_whole);
    auto p_first = spread_of(peer_first), p_whole = spread_of(peer_whole);
    auto s_first = spread_of(start_first), s_whole = spread_of(start_whole);
    auto ratio = [](const Spread& peer, const Spread& mine) {
        return peer.median > 0 && mine.median > 0 ? peer.median / mine.median : 0.0;
    };
    std::printf("overlay on glass %dx%d%s, cores %s, %zu busy loops on them, load %.1f before, %.1f after:\n", width,
        height, compositor > 0 ? " under picom" : "", cores_text().c_str(), busy.size(), load_before, load_after);
    auto o_complete = spread_of(ours_complete), p_complete = spread_of(peer_complete);
    std::printf("  ours       first pixels %s\n             whole        %s\n             complete     %s\n",
        text_of(o_first).c_str(), text_of(o_whole).c_str(), text_of(o_complete).c_str());
    std::printf("  flameshot  first pixels %s\n             whole        %s\n             complete     %s\n",
        text_of(p_first).c_str(), text_of(p_whole).c_str(), text_of(p_complete).c_str());
    std::printf("  ours, first session after each of %d starts: first pixels %s, whole %s\n", starts,
        text_of(s_first).c_str(), text_of(s_whole).c_str());
    std::printf("  black frames: ours %d of %zu sessions (worst %.1f ms), %d of %zu first sessions after start; "
                "flameshot %d of %zu (worst %.1f ms)\n",
        ours_black, ours_whole.size(), ours_black_worst, start_black, start_whole.size(), peer_black,
        peer_whole.size(), peer_black_worst);
    std::printf("  part-painted (%.0f ms or more from the first pixels to the settled strips): ours %d of %zu "
                "sessions, %d of %zu first sessions after start; flameshot %d of %zu\n",
        part_painted_ms, ours_part, ours_whole.size(), start_part, start_whole.size(), peer_part, peer_whole.size());
    std::printf("  flameshot/ours %dx%d: whole %.2fx, first pixels %.2fx\n", width, height, ratio(p_whole, o_whole),
        ratio(p_first, o_first));
    const auto pairs = spread_of(pair_ratios);
    const auto peer_ahead = std::ranges::count_if(pair_ratios, [](double r) { return r < 1; });
    std::printf("  paired (each of ours against flameshot's next): whole median %.2fx, interquartile %.2f-%.2fx, "
                "flameshot faster in %td of %zu\n",
        pairs.median, pairs.low, pairs.high, peer_ahead, pair_ratios.size());
    std::printf("  ours by place in a start: odd sessions whole median %.1f ms (%zu), even %.1f ms (%zu); "
                "one session to the next differs by median %.1f ms\n",
        spread_of(odd_whole).median, odd_whole.size(), spread_of(even_whole).median, even_whole.size(),
        spread_of(steps_between).median);
}

}

int main()
{
    pin_to_cores(cores_text());
    XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
    const std::string sizes = env_text("ORVANE_BENCH_SIZES");
    const fs::path shots = env_text("ORVANE_BENCH_SHOTS");
    if (!shots.empty())
        fs::create_directories(shots);
    if (sizes != "4k")
        size_figures(1920, 1080, shots);
    if (sizes != "1080")
        size_figures(3840, 2160, shots);
    return 0;
}
