// Figures of the clipboard history on the display named by DISPLAY:
//  - copy to entry: the time from starting `xclip -selection clipboard` with
//    a new text to the history announcing the entry, over 100 copies, beside
//    Debian's copyq noticing the same copies (its newest item read back with
//    `copyq read 0`, polled every 5 ms, when copyq is on PATH);
//  - the popup's list with 1,000 entries (950 texts, 50 pictures): the time
//    to build the preview the popup page receives, and the size of its JSON.
// Prints the medians and the ratio ours / copyq.

#include "clipboard/clip_item.h"
#include "clipboard/history_store.h"
#include "clipboard/monitor.h"
#include "figures.h"
#include "platform/clipboard_watch.h"
#include "image/face.h"

#include <fmt/format.h>

#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <thread>
#include <fcntl.h>
#include <unistd.h>

namespace fs = std::filesystem;
using namespace orvane;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {

// xclip owning the clipboard with `text` until killed.
pid_t own_clipboard(const std::string& text)
{
    int in[2];
    if (pipe(in) != 0)
        return -1;
    pid_t pid = fork();
    if (pid == 0) {
        dup2(in[0], 0);
        int quiet = open("/dev/null", O_WRONLY);
        dup2(quiet, 1);
        dup2(quiet, 2);
        close(in[1]);
        execlp("xclip", "xclip", "-quiet", "-selection", "clipboard", "-i", static_cast<char*>(nullptr));
        _exit(127);
    }
    close(in[0]);
    [[maybe_unused]] auto n = write(in[1], text.data(), text.size());
    close(in[1]);
    return pid;
}

void end(pid_t pid)
{
    if (pid > 0) {
        kill(pid, SIGTERM);
        waitpid(pid, nullptr, 0);
    }
}

std::string run_output(const std::string& command)
{
    std::string out;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe)
        return out;
    char buffer[4096];
    std::size_t got;
    while ((got = fread(buffer, 1, sizeof buffer, pipe)) > 0)
        out.append(buffer, got);
    pclose(pipe);
    return out;
}

double median(std::vector<double> values)
{
    if (values.empty())
        return 0;
    std::ranges::sort(values);
    return values[values.size() / 2];
}

std::vector<double> ours(int copies)
{
    char folder_pattern[] = "/tmp/orvane-bench-XXXXXX";
    fs::path folder = mkdtemp(folder_pattern);
    auto watch = platform::make_linux_clipboard_watch();
    clipboard::OwnWrites own;
    clipboard::SequencePaste sequence;
    std::mutex mutex;
    std::condition_variable seen;
    std::string newest;
    std::uint64_t now = 1'700'000'000'000;
    clipboard::HistoryStore* store = nullptr;
    clipboard::HistoryStore history(folder, own,
        { .now_ms = [&] { return ++now; },
            .changed =
                [&](const commands::ClipChange&) {
                    std::lock_guard lock(mutex);
                    auto items = store->items();
                    newest = items.empty() ? "" : items.front().text;
                    seen.notify_all();
                } });
    store = &history;
    clipboard::SyncFiles sync(folder, own, { .now_ms = [&] { return now; }, .english = [] { return true; } });
    clipboard::ClipboardMonitor monitor(*watch, history, sync, own, sequence,
        { .settings = [] { return clipboard::MonitorSettings {}; },
            .now_ms = [&] { return now; },
            .decode = [&](const std::string& png) {
                return image::as_rgba8(
                    image::decode_image_bytes({ reinterpret_cast<const std::uint8_t*>(png.data()), png.size() }));
            } });
    monitor.start();
    std::this_thread::sleep_for(300ms);
    std::vector<double> times;
    for (int i = 0; i < copies; ++i) {
        std::string text = fmt::format("bench copy {} {}", getpid(), i);
        auto start = Clock::now();
        pid_t owner = own_clipboard(text);
        std::unique_lock lock(mutex);
        if (seen.wait_for(lock, 3s, [&] { return newest == text; }))
            times.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
        lock.unlock();
        end(owner);
    }
    monitor.stop();
    fs::remove_all(folder);
    return times;
}

std::vector<double> copyq(int copies)
{
    std::vector<double> times;
    if (!run_output("command -v copyq").size())
        return times;
    char folder_pattern[] = "/tmp/orvane-copyq-XXXXXX";
    fs::path folder = mkdtemp(folder_pattern);
    setenv("COPYQ_SETTINGS_PATH", folder.c_str(), 1);
    pid_t server = fork();
    if (server == 0) {
        freopen("/dev/null", "w", stderr);
        execlp("copyq", "copyq", "--start-server", static_cast<char*>(nullptr));
        _exit(127);
    }
    for (int i = 0; i < 100 && run_output("copyq count 2>/dev/null").empty(); ++i)
        std::this_thread::sleep_for(100ms);
    for (int i = 0; i < copies; ++i) {
        std::string text = fmt::format("copyq copy {} {}", getpid(), i);
        auto start = Clock::now();
        pid_t owner = own_clipboard(text);
        bool found = false;
        while (Clock::now() - start < 3s && !found) {
            found = run_output("copyq read 0 2>/dev/null") == text;
            if (!found)
                std::this_thread::sleep_for(5ms);
        }
        if (found)
            times.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
        end(owner);
    }
    run_output("copyq exit >/dev/null 2>&1");
    end(server);
    fs::remove_all(folder);
    return times;
}

void popup_list()
{
    std::vector<clipboard::ClipItem> items;
    for (int i = 0; i < 1000; ++i) {
        if (i % 20 == 19)
            items.push_back({ fmt::format("img-{:x}", i), "", std::uint64_t(i), false, "image",
                fmt::format("/home/u/.local/share/app/clipboard_images/img-{:x}.png", i) });
        else
            items.push_back({ fmt::format("{:x}-{:x}", i, i * 7919), std::string(std::size_t(40 + (i % 7) * 900), 'x'),
                std::uint64_t(i), i % 50 == 0, "text", std::nullopt });
    }
    std::size_t bytes = 0;
    double ms = bench::median_ms(21, [&] { bytes = clipboard::clip_items_to_json(clipboard::preview_clip_items(items)).size(); });
    fmt::print("popup list of 1000 entries (50 pictures): preview and JSON {:.2f} ms median, {} KiB to the page\n", ms,
        bytes / 1024);
}

}

int main()
{
    if (!getenv("DISPLAY")) {
        fmt::print(stderr, "needs DISPLAY (run under scripts/with-display)\n");
        return 1;
    }
    popup_list();
    auto our_times = ours(100);
    auto peer_times = copyq(100);
    double our_ms = median(our_times);
    fmt::print("copy to entry, ours: {:.1f} ms median over {} copies\n", our_ms, our_times.size());
    if (peer_times.empty()) {
        fmt::print("copyq: not measured (not on PATH or not started)\n");
        return 0;
    }
    double peer_ms = median(peer_times);
    fmt::print("copy to entry, copyq: {:.1f} ms median over {} copies\n", peer_ms, peer_times.size());
    fmt::print("ratio ours / copyq: {:.2f}\n", our_ms / peer_ms);
    return 0;
}
