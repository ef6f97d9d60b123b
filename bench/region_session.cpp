// Region session figures:
//   - `get_frozen_image` on the back end at 1920×1080 and 3840×2160: the raw
//     RGBA the app scheme serves (the copy the byte route hands WebKit)
//     against the base64 PNG data URL (encode plus base64), with the ratio,
//     and the sealed memory file of the shared-memory road;
//   - from the start command to the overlay page's first frame with the
//     frozen image (the page reports it), and to the frozen screen on glass
//     (the freeze window mapped) and the overlay window mapped, on a private
//     Xvfb screen of each size under openbox, with the real program driven
//     over its loopback test transport, its main window shown as a user
//     starting from it has it, and (shared-memory road) with the main window
//     in the tray, as when a key is pressed in another program. The overlay page reports that it listens
//     (`overlay_ready`) before the runs, as the pre-created page does;
//   - where the start's time went: the program's stage stamps
//     ("[perf region] stage <name> at <ms>", the monotonic clock this
//     process shares), the page's own ("page …", from its report), as
//     medians from the command;
//   - beside it, `flameshot gui` from launch to its window mapped on the same
//     screen, one launch after each of our sessions, with the ratio.
// It ends with a summary of every size and road. Run it as
// `build/bench_region_session` (it starts its own X servers);
// ORVANE_BENCH_4K_ONLY=1 gives the 4K figures alone, in one run;
// ORVANE_BENCH_ENV adds variables to the program's environment.

#include "capture/region/frozen_image.h"
#include "capture/region/region_commands.h"
#include "platform/image_codec.h"
#include "shell/shell.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <netinet/in.h>
#include <optional>
#include <random>
#include <set>
#include <sstream>
#include <spawn.h>
#include <string>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;
namespace fs = std::filesystem;
using namespace orvane;

double ms_since(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

double median(std::vector<double> values)
{
    if (values.empty())
        return -1;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// A screen-like picture: flat panels, gradients and noise, so PNG neither
// collapses it nor meets pure noise.
capture::RgbaImage desktop_picture(std::uint32_t w, std::uint32_t h)
{
    capture::RgbaImage image = capture::RgbaImage::blank(w, h);
    std::mt19937 random(7);
    for (std::uint32_t y = 0; y < h; ++y)
        for (std::uint32_t x = 0; x < w; ++x) {
            auto* p = image.pixels.data() + (std::size_t(y) * w + x) * 4;
            if (y < h / 20) {
                p[0] = 40, p[1] = 44, p[2] = 52;
            } else if (x < w / 2) {
                p[0] = static_cast<std::uint8_t>(x * 255 / w), p[1] = static_cast<std::uint8_t>(y * 255 / h), p[2] = 160;
            } else if (y < h / 2) {
                p[0] = p[1] = p[2] = 250;
                if ((x / 7 + y / 13) % 5 == 0)
                    p[0] = p[1] = p[2] = 20;
            } else {
                std::uint8_t v = static_cast<std::uint8_t>(random());
                p[0] = v, p[1] = static_cast<std::uint8_t>(v / 2 + 60), p[2] = static_cast<std::uint8_t>(200 - v / 3);
            }
            p[3] = 255;
        }
    return image;
}

void transfer_figures(std::uint32_t w, std::uint32_t h)
{
    capture::FrozenStore store;
    store.set(desktop_picture(w, h));
    auto codec = platform::make_linux_image_codec();
    auto encode = [&](const capture::RgbaImage& image) {
        pixels::RgbaImage with_alpha = image;
        with_alpha.source_alpha = pixels::SourceAlpha::present;
        return codec->encode_png(with_alpha);
    };
    std::vector<double> raw, png;
    std::size_t raw_bytes = 0, png_bytes = 0;
    for (int i = 0; i < 7; ++i) {
        auto start = Clock::now();
        auto url = capture::frozen_image_answer(store);
        auto number = capture::frozen_image_number(url->substr(std::string("orvane://localhost/").size()));
        auto body = *store.bytes_of(*number);
        raw.push_back(ms_since(start));
        raw_bytes = body.size();
    }
    for (int i = 0; i < 3; ++i) {
        auto start = Clock::now();
        auto url = capture::frozen_image_png_data_url(store, encode);
        png.push_back(ms_since(start));
        png_bytes = url->size();
    }
    // The shared-memory road: the sealed file the freeze thread writes from
    // the fresh grab (the web process maps it; its side shows in the
    // session's stages, "page answered" to "page fetched").
    std::vector<double> shared;
    const auto picture = desktop_picture(w, h);
    for (int i = 0; i < 7; ++i) {
        auto start = Clock::now();
        auto bytes = base::SharedBytes::make("bench", picture.pixels.data(), picture.pixels.size());
        shared.push_back(ms_since(start));
        if (!bytes)
            std::printf("shared memory failed: %s\n", bytes.error().c_str());
    }
    double r = median(raw), p = median(png), m = median(shared);
    std::printf("get_frozen_image %ux%u: raw route %.1f ms (%zu bytes), base64 PNG %.1f ms (%zu bytes), "
                "PNG/raw %.1fx; shared memory %.1f ms (write and seal, %zu bytes)\n",
        w, h, r, raw_bytes, p, png_bytes, p / r, m, picture.pixels.size());
}

// The words of ORVANE_BENCH_ENV, e.g. JSC_useJIT=1 to time the pages with
// the script engine's compilers on.
std::vector<std::string> bench_variables()
{
    std::vector<std::string> out;
    std::istringstream words(std::getenv("ORVANE_BENCH_ENV") ? std::getenv("ORVANE_BENCH_ENV") : "");
    for (std::string word; words >> word;)
        out.push_back(word);
    return out;
}

pid_t spawn(std::vector<std::string> args, std::vector<std::string> env, const fs::path& out = "/dev/null")
{
    std::vector<char*> argv, envp;
    for (auto& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    for (auto& e : env)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, (out == "/dev/null" ? out : fs::path(out.string() + ".err")).c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attributes, 0);
    pid_t pid = -1;
    posix_spawnp(&pid, argv[0], &actions, &attributes, argv.data(), envp.data());
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

void stop(pid_t pid)
{
    if (pid <= 0)
        return;
    ::kill(pid, SIGTERM);
    for (int i = 0; i < 40; ++i) {
        if (::waitpid(pid, nullptr, WNOHANG) == pid)
            return;
        std::this_thread::sleep_for(50ms);
    }
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
}

std::string http_post(int port, const std::string& token, const std::string& command, const std::string& body)
{
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return {};
    }
    std::string request = "POST /invoke/" + command + " HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: Bearer " + token
        + "\r\nX-Orvane-Label: main\r\nContent-Type: application/json\r\nConnection: close\r\nContent-Length: "
        + std::to_string(body.size()) + "\r\n\r\n" + body;
    (void)!::write(fd, request.data(), request.size());
    std::string answer;
    char buffer[4096];
    while (true) {
        auto n = ::read(fd, buffer, sizeof buffer);
        if (n <= 0)
            break;
        answer.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return answer;
}

std::string name_of(Display* display, Window window)
{
    std::string name;
    char* fetched = nullptr;
    if (XFetchName(display, window, &fetched) && fetched) {
        name = fetched;
        XFree(fetched);
    }
    Atom type;
    int format;
    unsigned long count, after;
    unsigned char* data = nullptr;
    if (name.empty()
        && XGetWindowProperty(display, window, XInternAtom(display, "_NET_WM_NAME", False), 0, 256, False,
               AnyPropertyType, &type, &format, &count, &after, &data)
            == Success
        && data)
        name = reinterpret_cast<char*>(data);
    if (data)
        XFree(data);
    XClassHint hint {};
    if (XGetClassHint(display, window, &hint)) {
        if (hint.res_class)
            name += std::string("|") + hint.res_class;
        XFree(hint.res_name);
        XFree(hint.res_class);
    }
    return name;
}

// Whether a viewable window (up to three levels down) has a name containing `part`.
bool viewable_named(Display* display, const std::string& part)
{
    std::function<bool(Window, int)> walk = [&](Window w, int depth) {
        XWindowAttributes attrs {};
        if (depth > 0 && XGetWindowAttributes(display, w, &attrs) && attrs.map_state == IsViewable
            && name_of(display, w).find(part) != std::string::npos)
            return true;
        if (depth >= 3)
            return false;
        Window root, parent, *children = nullptr;
        unsigned int n = 0;
        if (!XQueryTree(display, w, &root, &parent, &children, &n))
            return false;
        bool hit = false;
        for (unsigned int i = 0; i < n && !hit; ++i)
            hit = walk(children[i], depth + 1);
        if (children)
            XFree(children);
        return hit;
    };
    return walk(DefaultRootWindow(display), 0);
}

double monotonic_ms(Clock::time_point at)
{
    return std::chrono::duration<double, std::milli>(at.time_since_epoch()).count();
}

struct Stamp {
    std::string stage;
    double at_ms = 0;
};

// The stage stamps and page reports the program wrote to stderr so far.
struct StampLines {
    std::vector<Stamp> stamps;
    std::vector<std::pair<double, std::string>> page_reports; // stamped at the page's first paint
};

StampLines read_stamps(const fs::path& err_file)
{
    StampLines out;
    std::ifstream err(err_file);
    constexpr std::string_view head = "[perf region] stage ";
    for (std::string line; std::getline(err, line);) {
        if (line.starts_with(head)) {
            auto at = line.rfind(" at ");
            if (at == std::string::npos || at < head.size())
                continue;
            out.stamps.push_back({ line.substr(head.size(), at - head.size()), std::atof(line.c_str() + at + 4) });
        } else if (line.starts_with("[perf region] page first-paint") && !out.stamps.empty()) {
            out.page_reports.emplace_back(out.stamps.back().at_ms, line.substr(std::string("[perf region] page ").size()));
        }
    }
    return out;
}

std::optional<double> wait_first_paint(const fs::path& err_file, double start_ms, std::chrono::milliseconds bound)
{
    auto begun = Clock::now();
    while (Clock::now() - begun < bound) {
        for (const auto& stamp : read_stamps(err_file).stamps)
            if (stamp.stage == "page first paint" && stamp.at_ms >= start_ms)
                return stamp.at_ms - start_ms;
        std::this_thread::sleep_for(2ms);
    }
    return std::nullopt;
}

double load_average()
{
    std::ifstream in("/proc/loadavg");
    double one = -1;
    in >> one;
    return one;
}

std::optional<double> wait_viewable(Display* display, const std::string& part, Clock::time_point start,
    std::chrono::milliseconds bound)
{
    while (Clock::now() - start < bound) {
        if (viewable_named(display, part))
            return ms_since(start);
        std::this_thread::sleep_for(1ms);
    }
    return std::nullopt;
}

// The desktop's colour on the bench's screens: a dimmed overlay darkens it,
// where the X server's default black would stay black.
constexpr unsigned long desktop_grey = 0x808080;

// Watches, on its own connection, the screen's left-hand strip two pixels
// wide and tells when it first shows something other than the bare desktop
// where it showed the desktop before: the overlay's dimming or its border on
// glass, read from outside the program the same way for ours and the peer.
// Black is not counted: it is a window mapped before its first paint.
// With no compositor, reading the root gives what the screen shows.
class GlassWatch {
public:
    GlassWatch(const std::string& display_name, unsigned height)
        : display_(XOpenDisplay(display_name.c_str()))
        , height_(height)
    {
        if (display_)
            before_ = strip();
    }
    GlassWatch(const GlassWatch&) = delete;
    GlassWatch& operator=(const GlassWatch&) = delete;
    ~GlassWatch()
    {
        stop_ = true;
        if (thread_.joinable())
            thread_.join();
        if (display_)
            XCloseDisplay(display_);
    }

    // Starts polling; the times count from `start`.
    void begin(Clock::time_point start, std::chrono::milliseconds bound)
    {
        if (!display_)
            return;
        start_ = start;
        thread_ = std::thread([this, bound] {
            while (!stop_ && Clock::now() - start_ < bound) {
                if (changed()) {
                    seen_ms_ = ms_since(start_);
                    return;
                }
                std::this_thread::sleep_for(500us);
            }
        });
    }

    // Waits for the poll to end: the time to the change, if it came.
    std::optional<double> result()
    {
        if (thread_.joinable())
            thread_.join();
        return seen_ms_ >= 0 ? std::optional(seen_ms_) : std::nullopt;
    }

    // Once `result` answered: when the strip first went black before the
    // change (-1: never), and the viewable windows over it then.
    double black_ms() const { return black_ms_; }
    const std::string& black_under() const { return black_under_; }

private:
    std::vector<unsigned long> strip() const
    {
        std::vector<unsigned long> out;
        XImage* image = XGetImage(display_, DefaultRootWindow(display_), 0, 0, 2, height_, AllPlanes, ZPixmap);
        if (!image)
            return out;
        out.reserve(2 * height_);
        for (unsigned y = 0; y < height_; ++y)
            for (int x = 0; x < 2; ++x)
                out.push_back(XGetPixel(image, x, static_cast<int>(y)) & 0xffffff);
        XDestroyImage(image);
        return out;
    }

    bool changed()
    {
        auto now = strip();
        if (now.size() != before_.size())
            return false;
        int differing = 0, black = 0;
        std::optional<std::size_t> first_black;
        for (std::size_t i = 0; i < now.size(); ++i) {
            if (before_[i] != desktop_grey || now[i] == desktop_grey)
                continue;
            if (now[i] != 0) {
                ++differing;
            } else {
                ++black;
                first_black = first_black.value_or(i);
            }
        }
        if (black >= 2 && black_ms_ < 0) {
            black_ms_ = ms_since(start_);
            black_under_ = what_covers(0, static_cast<int>(*first_black / 2));
        }
        return differing >= 2;
    }

    // The viewable top-level windows over (x, y), each with the names of
    // its children (a window manager's frame holds the client).
    std::string what_covers(int x, int y) const
    {
        std::string out;
        Window root = DefaultRootWindow(display_), parent, *children = nullptr;
        unsigned int n = 0;
        if (!XQueryTree(display_, root, &root, &parent, &children, &n))
            return out;
        for (unsigned int i = 0; i < n; ++i) {
            XWindowAttributes a {};
            if (!XGetWindowAttributes(display_, children[i], &a) || a.map_state != IsViewable || x < a.x
                || x >= a.x + a.width || y < a.y || y >= a.y + a.height)
                continue;
            std::string name = name_of(display_, children[i]);
            Window r, p, *inner = nullptr;
            unsigned int m = 0;
            if (XQueryTree(display_, children[i], &r, &p, &inner, &m))
                for (unsigned int j = 0; j < m; ++j)
                    if (auto child = name_of(display_, inner[j]); !child.empty())
                        name += "/" + child;
            if (inner)
                XFree(inner);
            out += describe(name, a);
        }
        if (children)
            XFree(children);
        return out;
    }

    static std::string describe(const std::string& name, const XWindowAttributes& a)
    {
        return "[" + name + " " + std::to_string(a.width) + "x" + std::to_string(a.height) + "+" + std::to_string(a.x)
            + "+" + std::to_string(a.y) + " depth " + std::to_string(a.depth) + "] ";
    }

    Display* display_;
    unsigned height_;
    std::vector<unsigned long> before_;
    std::thread thread_;
    std::atomic<bool> stop_ { false };
    Clock::time_point start_;
    double seen_ms_ = -1;
    double black_ms_ = -1;
    std::string black_under_;
};

// One session's headline: the start to the page's first paint of the frozen
// image, beside the peer's launch to its window on the same screen.
struct SessionLine {
    std::string what;
    double ours_ms = -1, peer_ms = -1, peer_alone_ms = -1;
    // Both on glass, as the screen shows them.
    double ours_glass_ms = -1, peer_glass_ms = -1, peer_alone_glass_ms = -1;
};

// `road`: "shared memory" (the web process extension maps the pixels) or
// "app scheme" (the extension left out, so the page fetches the raw URL).
// `main_shown`: the user starts from the main window, which must leave the
// screen before the grab; otherwise it waits in the tray, as when a key is
// pressed in another program (the key's start goes through the same gate).
SessionLine session_figures(int display_number, std::uint32_t w, std::uint32_t h, const std::string& road, bool main_shown)
{
    std::string name = ":" + std::to_string(display_number);
    fs::path home = fs::temp_directory_path() / ("orvane-bench-region-" + std::to_string(::getpid()));
    fs::remove_all(home);
    for (auto sub : { "config", "data", "cache", "tmp", "run" })
        fs::create_directories(home / sub);
    fs::permissions(home / "run", fs::perms::owner_all);
    std::vector<std::string> env = { "HOME=" + home.string(), "XDG_CONFIG_HOME=" + (home / "config").string(),
        "XDG_DATA_HOME=" + (home / "data").string(), "XDG_CACHE_HOME=" + (home / "cache").string(),
        "TMPDIR=" + (home / "tmp").string(), "XDG_RUNTIME_DIR=" + (home / "run").string(), "DISPLAY=" + name,
        "PATH=/usr/bin:/bin" };
    if (const char* bus = std::getenv("DBUS_SESSION_BUS_ADDRESS"))
        env.push_back(std::string("DBUS_SESSION_BUS_ADDRESS=") + bus);

    pid_t xvfb = spawn({ "Xvfb", name, "-screen", "0", std::to_string(w) + "x" + std::to_string(h) + "x24",
                           "-nolisten", "tcp" },
        env);
    Display* display = nullptr;
    for (int i = 0; i < 100 && !display; ++i) {
        std::this_thread::sleep_for(50ms);
        display = XOpenDisplay(name.c_str());
    }
    if (!display) {
        std::printf("session %ux%u: no X server\n", w, h);
        stop(xvfb);
        return {};
    }
    XSetWindowBackground(display, DefaultRootWindow(display), desktop_grey);
    XClearWindow(display, DefaultRootWindow(display));
    XSync(display, False);
    pid_t wm = spawn({ "openbox" }, env);
    std::this_thread::sleep_for(500ms);

    auto program_env = env;
    program_env.push_back("ORVANE_TEST_TRANSPORT=1");
    if (road == "app scheme")
        program_env.push_back("ORVANE_WEB_EXTENSIONS_DIR=");
    for (auto const& variable : bench_variables())
        program_env.push_back(variable);
    pid_t program = spawn({ (fs::read_symlink("/proc/self/exe").parent_path() / "orvane").string() }, program_env, home / "out.txt");
    int port = 0;
    std::string token;
    for (int i = 0; i < 400 && token.empty(); ++i) {
        std::this_thread::sleep_for(50ms);
        std::ifstream in(home / "out.txt");
        in >> port >> token;
    }
    std::vector<double> freeze, overlay, painted, glass, run_starts;
    double first_freeze = -1, first_paint = -1;
    double load_before = load_average();
    // The peer's launches alternate with our sessions, one after each, so
    // that both meet the machine in the same state: its speed drifts by
    // half within a minute on a shared host.
    std::vector<double> peer, peer_glass;
    std::vector<double> peer_alone, peer_alone_glass;
    auto peer_launch = [&](std::vector<double>& times, std::vector<double>& glass_times) {
        GlassWatch glass(name, h);
        auto start = Clock::now();
        glass.begin(start, 10s);
        pid_t flameshot = spawn({ "flameshot", "gui" }, env);
        auto mapped = wait_viewable(display, "flameshot", start, 10s);
        auto seen = glass.result();
        if (mapped && seen) {
            times.push_back(*mapped);
            glass_times.push_back(*seen);
        }
        // Its own process group: whatever it started ends with it.
        ::kill(-flameshot, SIGTERM);
        stop(flameshot);
    };
    if (!token.empty()) {
        for (int i = 0; i < 200 && http_post(port, token, "app_theme", "{}").find(" 200 ") == std::string::npos; ++i)
            std::this_thread::sleep_for(50ms);
        // The overlay window and its page are made hidden at start-up
        // (about 1.5 s in); the first session finds them ready.
        std::this_thread::sleep_for(4s);
        (void)http_post(port, token, "overlay_ready", "{}");
        if (!main_shown)
            (void)http_post(port, token, "hide_main_to_tray", "{}");
        int runs = std::getenv("ORVANE_BENCH_RUNS") ? std::max(2, std::atoi(std::getenv("ORVANE_BENCH_RUNS"))) : 12;
        for (int run = 0; run < runs; ++run) {
            if (main_shown)
                (void)http_post(port, token, "open_main_window", "{}");
            std::this_thread::sleep_for(600ms);
            GlassWatch watch(name, h);
            auto start = Clock::now();
            watch.begin(start, 5s);
            run_starts.push_back(monotonic_ms(start));
            (void)http_post(port, token, "start_region_capture_from_app", "{}");
            auto f = wait_viewable(display, "OrvaneFreezeWindow", start, 5s);
            auto o = wait_viewable(display, "Region Capture", start, 5s);
            auto p = wait_first_paint(home / "out.txt.err", monotonic_ms(start), 5s);
            auto g = watch.result();
            if (std::getenv("ORVANE_BENCH_TRACE"))
                std::printf("  run %d: glass %.1f, black %.1f, page report %.1f %s\n", run, g.value_or(-1), watch.black_ms(),
                    p.value_or(-1), watch.black_under().c_str());
            if (run == 0) {
                first_freeze = f.value_or(-1);
                first_paint = p.value_or(-1);
            }
            if (run > 0 && f && o && p && g) {
                freeze.push_back(*f);
                overlay.push_back(*o);
                painted.push_back(*p);
                glass.push_back(*g);
            }
            (void)http_post(port, token, "cancel_region_capture", R"({"reason":"bench"})");
            std::this_thread::sleep_for(400ms);
            // Launched once our program has gone quiet after the session
            // (its pages give back memory a moment after one ends).
            if (run > 0) {
                std::this_thread::sleep_for(1200ms);
                peer_launch(peer, peer_glass);
                std::this_thread::sleep_for(300ms);
            }
        }
    }
    double load_after = load_average();
    stop(program);
    // And alone on the screen, as a user who runs only the peer has it.
    for (int run = 0; run < 5; ++run) {
        peer_launch(peer_alone, peer_alone_glass);
        std::this_thread::sleep_for(300ms);
    }
    // Each stage's time from its run's command, first run left out.
    std::vector<std::string> order;
    std::map<std::string, std::vector<double>> stage_times;
    std::vector<std::string> page_lines;
    {
        auto lines = read_stamps(home / "out.txt.err");
        for (std::size_t run = 1; run < run_starts.size(); ++run) {
            double from = run_starts[run];
            double until = run + 1 < run_starts.size() ? run_starts[run + 1] : 1e300;
            std::set<std::string> seen;
            for (const auto& stamp : lines.stamps) {
                if (stamp.at_ms < from || stamp.at_ms >= until || !seen.insert(stamp.stage).second)
                    continue;
                if (std::ranges::find(order, stamp.stage) == order.end())
                    order.push_back(stamp.stage);
                stage_times[stamp.stage].push_back(stamp.at_ms - from);
            }
            for (const auto& [at, text] : lines.page_reports)
                if (at >= from && at < until && run + 1 == run_starts.size())
                    page_lines.push_back(text);
        }
    }
    // The grab's own share of the start: the freeze thread's timing lines.
    std::vector<double> grabs;
    {
        bool trace = std::getenv("ORVANE_BENCH_TRACE") != nullptr;
        std::ifstream err(home / "out.txt.err");
        for (std::string line; std::getline(err, line);) {
            if (trace && (line.find("[perf region]") != std::string::npos || line.find("overlay shown") != std::string::npos))
                std::printf("  %s\n", line.c_str());
            if (auto at = line.find("[perf region] capture ("); at != std::string::npos)
                if (auto eq = line.find(") = ", at); eq != std::string::npos)
                    grabs.push_back(std::atof(line.c_str() + eq + 4));
        }
        // The first session is reported on its own.
        if (!grabs.empty())
            grabs.erase(grabs.begin());
    }

    double f = median(freeze), o = median(overlay), p = median(peer), painted_ms = median(painted);
    double alone = median(peer_alone);
    std::printf("session %ux%u, pixels over the %s, %s:\n", w, h, road.c_str(),
        main_shown ? "started from the shown main window" : "main window in the tray (a key pressed in another program)");
    std::printf("session %ux%u: load average %.2f before, %.2f after the runs\n", w, h, load_before, load_after);
    std::printf("session %ux%u: first session after start-up: start -> frozen screen %.1f ms, -> page first paint %.1f ms\n",
        w, h, first_freeze, first_paint);
    // The page's stages come in its report, after the back end's later ones: by time, not by line.
    std::ranges::stable_sort(order, {}, [&](const std::string& stage) { return median(stage_times[stage]); });
    std::printf("session %ux%u stages (median ms from the command, %zu runs):\n", w, h, painted.size());
    for (const auto& stage : order)
        std::printf("  %-28s %7.1f  (%zu)\n", stage.c_str(), median(stage_times[stage]), stage_times[stage].size());
    for (const auto& line : page_lines)
        std::printf("  last run's page: %s\n", line.c_str());
    std::printf("session %ux%u (median of %zu): start -> page first paint of the frozen image %.1f ms; "
                "flameshot gui launch -> window mapped %.1f ms (%zu runs); flameshot/ours %.2fx\n",
        w, h, painted.size(), painted_ms, p, peer.size(), painted_ms > 0 && p > 0 ? p / painted_ms : 0.0);
    std::printf("session %ux%u: flameshot gui launched after our program ended -> window mapped %.1f ms (%zu runs); "
                "flameshot/ours %.2fx\n",
        w, h, alone, peer_alone.size(), painted_ms > 0 && alone > 0 ? alone / painted_ms : 0.0);
    double g = median(glass), pg = median(peer_glass), ag = median(peer_alone_glass);
    std::printf("session %ux%u (median of %zu): start -> overlay on glass (the screen's edge dimmed or bordered, "
                "read from outside) %.1f ms; flameshot gui launch -> its overlay on glass %.1f ms, alone %.1f ms; "
                "flameshot/ours %.2fx, alone %.2fx\n",
        w, h, glass.size(), g, pg, ag, g > 0 && pg > 0 ? pg / g : 0.0, g > 0 && ag > 0 ? ag / g : 0.0);
    std::printf("session %ux%u (median of %zu): start -> frozen screen (freeze window mapped) %.1f ms "
                "(of which the desktop grab %.1f ms), "
                "start -> overlay window mapped %.1f ms\n",
        w, h, freeze.size(), f, median(grabs), o);
    XCloseDisplay(display);
    stop(wm);
    stop(xvfb);
    fs::remove_all(home);
    return { std::to_string(w) + "x" + std::to_string(h) + ", " + road + ", "
            + (main_shown ? "from the shown main window" : "from a key pressed in another program"),
        painted_ms, p, alone, g, pg, ag };
}

}

int main()
{
    // Windows come and go while the tree is walked.
    XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
    transfer_figures(1920, 1080);
    transfer_figures(3840, 2160);
    int base = 70 + static_cast<int>(::getpid() % 100);
    // A display number no X server holds (nor one still going down).
    auto free_display = [](int from) {
        for (int n = from;; ++n)
            if (!fs::exists("/tmp/.X" + std::to_string(n) + "-lock") && !fs::exists("/tmp/.X11-unix/X" + std::to_string(n)))
                return n;
    };
    // Both roads of the pixels, one after the other on the same screen size;
    // ORVANE_BENCH_ROAD=shared or =scheme runs only one.
    const char* only = std::getenv("ORVANE_BENCH_ROAD");
    std::vector<SessionLine> lines;
    auto both = [&](int display, std::uint32_t w, std::uint32_t h) {
        if (!only || std::string_view(only) == "scheme")
            lines.push_back(session_figures(free_display(display), w, h, "app scheme", true));
        if (!only || std::string_view(only) == "shared") {
            lines.push_back(session_figures(free_display(display + 10), w, h, "shared memory", true));
            lines.push_back(session_figures(free_display(display + 10), w, h, "shared memory", false));
        }
    };
    // ORVANE_BENCH_4K_ONLY=1 leaves out the 1080p screen, ORVANE_BENCH_1080_ONLY=1 the 4K one.
    if (!std::getenv("ORVANE_BENCH_4K_ONLY"))
        both(base, 1920, 1080);
    if (!std::getenv("ORVANE_BENCH_1080_ONLY"))
        both(base + 20, 3840, 2160);
    // Every size's and road's headline together at the end, so one run
    // shows them side by side without searching the stages.
    std::printf("summary: start -> page first paint of the frozen image beside flameshot gui launch -> window mapped "
                "(medians; the peer between our sessions, and alone after our program ended)\n");
    auto ratio = [](double peer, double ours) { return ours > 0 && peer > 0 ? peer / ours : 0.0; };
    for (const auto& line : lines)
        std::printf("  %-72s ours %7.1f ms  flameshot %7.1f ms  flameshot/ours %.2fx  alone %7.1f ms  %.2fx\n",
            line.what.c_str(), line.ours_ms, line.peer_ms, ratio(line.peer_ms, line.ours_ms), line.peer_alone_ms,
            ratio(line.peer_alone_ms, line.ours_ms));
    std::printf("summary: start -> overlay on glass, ours and flameshot gui's, read from the screen the same way\n");
    for (const auto& line : lines)
        std::printf("  %-72s ours %7.1f ms  flameshot %7.1f ms  flameshot/ours %.2fx  alone %7.1f ms  %.2fx\n",
            line.what.c_str(), line.ours_glass_ms, line.peer_glass_ms, ratio(line.peer_glass_ms, line.ours_glass_ms),
            line.peer_alone_glass_ms, ratio(line.peer_alone_glass_ms, line.ours_glass_ms));
    return 0;
}
