// Figures of the clipboard history beside Debian's copyq, one after the other
// on the display named by DISPLAY, each as its user sees it from outside:
//  - copy to history entry: 100 copies started by `xclip -selection
//    clipboard` at fixed 200 ms and 100 ms intervals; the entries lost (not
//    in the history at the end nor seen on the way) and the latency from
//    starting the copy to a client seeing the entry, median and p90. Ours is
//    read with `clipboard_history_preview` over the loopback transport (a
//    curl call), copyq with `copyq read 0`; each client's own call time,
//    measured beforehand, is taken off;
//  - the same with a 5 MB text (pinned in ours, so the trim keeps it) in the
//    history, and its ratio to the run without;
//  - the proportional set size (PSS) and resident size (RSS) of the whole
//    process tree with 100 entries and the clip popup open, and of each
//    process in it (the program, WebKit's web and network processes, any
//    helper) with its PSS split into anonymous, file and shared memory,
//    beside copyq's with its window shown (every copyq process started with
//    this run's settings folder); the tree's anonymous and shared memory,
//    which other programs do not divide as they divide the libraries' pages,
//    beside copyq's, and how many processes of other programs mapped the web
//    engine while ours was measured (each lowers our PSS);
//  - the popup's list of 1,000 entries (950 texts, 50 pictures) built in
//    process: the time to make the preview the page receives and its size.
// Needs build/orvane, xclip, curl and a D-Bus session (scripts/with-display
// dbus-run-session -- build/bench_clipboard_history); copyq when on PATH.
// ORVANE_BENCH_EXE=path measures that build of the program too, first, and
// prints this build's memory over its.

#include "capture/program_support.h"
#include "clipboard/clip_item.h"
#include "figures.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <thread>
#include <fcntl.h>
#include <unistd.h>

namespace fs = std::filesystem;
using namespace orvane;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {

// xclip owning the clipboard with `text` until another owner takes it.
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
    for (std::size_t done = 0; done < text.size();) {
        auto n = write(in[1], text.data() + done, text.size() - done);
        if (n <= 0)
            break;
        done += std::size_t(n);
    }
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
    char buffer[65536];
    std::size_t got;
    while ((got = fread(buffer, 1, sizeof buffer, pipe)) > 0)
        out.append(buffer, got);
    pclose(pipe);
    return out;
}

double percentile(std::vector<double> values, double share)
{
    if (values.empty())
        return 0;
    std::ranges::sort(values);
    return values[std::min(values.size() - 1, std::size_t(share * double(values.size())))];
}

// One process's memory as the kernel sums it, in kB. The file part is the
// process's share of its libraries' pages: it shrinks as other processes on
// the machine map the same libraries (another WebKit program, a test run
// beside), so the anonymous and shared-memory parts are what compares two
// builds measured at different times.
struct ProcessMemory {
    pid_t pid = 0;
    std::string name;
    std::size_t pss_kb = 0, rss_kb = 0, anon_kb = 0, file_kb = 0, shmem_kb = 0;
};

std::optional<ProcessMemory> process_memory(pid_t pid)
{
    std::ifstream in(fmt::format("/proc/{}/smaps_rollup", pid));
    if (!in)
        return std::nullopt;
    ProcessMemory out { .pid = pid };
    const std::pair<std::string_view, std::size_t ProcessMemory::*> fields[] = { { "Pss:", &ProcessMemory::pss_kb },
        { "Rss:", &ProcessMemory::rss_kb }, { "Pss_Anon:", &ProcessMemory::anon_kb },
        { "Pss_File:", &ProcessMemory::file_kb }, { "Pss_Shmem:", &ProcessMemory::shmem_kb } };
    std::string line;
    while (std::getline(in, line))
        for (auto [key, field] : fields)
            if (line.starts_with(key))
                out.*field = std::strtoull(line.c_str() + key.size(), nullptr, 10);
    std::ifstream comm(fmt::format("/proc/{}/comm", pid));
    std::getline(comm, out.name);
    return out;
}

std::vector<ProcessMemory> tree_memory(pid_t root)
{
    std::vector<ProcessMemory> out;
    std::vector<pid_t> queue { root };
    while (!queue.empty()) {
        pid_t pid = queue.back();
        queue.pop_back();
        if (auto memory = process_memory(pid))
            out.push_back(std::move(*memory));
        std::error_code gone;
        for (const auto& task : fs::directory_iterator(fmt::format("/proc/{}/task", pid), gone)) {
            std::ifstream children(task.path() / "children");
            for (pid_t child; children >> child;)
                queue.push_back(child);
        }
    }
    return out;
}

std::size_t total_pss_kb(const std::vector<ProcessMemory>& processes)
{
    std::size_t total = 0;
    for (const auto& process : processes)
        total += process.pss_kb;
    return total;
}

// The processes whose environment holds `entry` (copyq's server detaches
// from the process that started it).
std::vector<pid_t> processes_with_env(const std::string& entry)
{
    std::vector<pid_t> found;
    std::error_code gone;
    for (const auto& dir : fs::directory_iterator("/proc", gone)) {
        const auto name = dir.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos)
            continue;
        std::ifstream in(dir.path() / "environ");
        std::string variable;
        while (std::getline(in, variable, '\0'))
            if (variable == entry) {
                found.push_back(pid_t(std::stol(name)));
                break;
            }
    }
    return found;
}

// The processes outside `tree` that map the web engine's library: each
// divides the library's pages with the tree, so its PSS reads lower.
std::size_t other_web_engine_processes(const std::vector<ProcessMemory>& tree)
{
    std::size_t found = 0;
    std::error_code gone;
    for (const auto& dir : fs::directory_iterator("/proc", gone)) {
        const auto name = dir.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos
            || std::ranges::any_of(tree, [&](const ProcessMemory& p) { return std::to_string(p.pid) == name; }))
            continue;
        std::ifstream maps(dir.path() / "maps");
        std::string line;
        while (std::getline(maps, line))
            if (line.find("libwebkit2gtk") != std::string::npos) {
                ++found;
                break;
            }
    }
    return found;
}

// One clipboard history as seen from outside: what a client call shows now,
// and the whole list at the end.
struct Client {
    std::string name;
    std::function<std::vector<std::string>()> shown;
    std::function<std::set<std::string>()> all;
    double call_ms = 0;
};

struct Stream {
    int copies = 0;
    int lost = 0;
    std::vector<double> latencies_ms;
};

// `copies` copies `interval` apart while a poller watches the client; the
// latency counts to the end of the first call that showed the entry, less
// the client's own call time.
Stream copy_stream(Client& client, const std::string& tag, int copies, std::chrono::milliseconds interval)
{
    std::vector<std::string> texts;
    for (int i = 0; i < copies; ++i)
        texts.push_back(fmt::format("{} {} copy {}", tag, getpid(), i));
    std::vector<Clock::time_point> started(static_cast<std::size_t>(copies));
    std::map<std::string, Clock::time_point> seen;
    std::atomic<bool> copying = true, polled = false;
    std::mutex mutex;
    std::thread poller([&] {
        auto settle_until = Clock::time_point::max();
        while (Clock::now() < settle_until) {
            auto now_shown = client.shown();
            auto at = Clock::now();
            std::lock_guard lock(mutex);
            for (auto& text : now_shown)
                seen.emplace(std::move(text), at);
            polled = true;
            if (!copying && settle_until == Clock::time_point::max())
                settle_until = Clock::now() + 2s;
        }
    });
    // The first call may read a large entry: the copies start after it.
    while (!polled)
        std::this_thread::sleep_for(5ms);
    std::vector<pid_t> owners;
    const auto first = Clock::now() + 200ms;
    for (int i = 0; i < copies; ++i) {
        std::this_thread::sleep_until(first + i * interval);
        started[std::size_t(i)] = Clock::now();
        owners.push_back(own_clipboard(texts[std::size_t(i)]));
    }
    copying = false;
    poller.join();
    for (pid_t pid : owners)
        end(pid);
    const auto kept = client.all();
    Stream out { .copies = copies };
    for (int i = 0; i < copies; ++i) {
        const auto& text = texts[std::size_t(i)];
        // Seen once is kept: a 5 MB entry pinned beside 100 copies lets the
        // trim take the stream's first one meanwhile.
        auto found = seen.find(text);
        if (found == seen.end()) {
            if (!kept.contains(text))
                ++out.lost;
            continue;
        }
        double ms = std::chrono::duration<double, std::milli>(found->second - started[std::size_t(i)]).count();
        out.latencies_ms.push_back(std::max(0.0, ms - client.call_ms));
    }
    return out;
}

struct Figures {
    std::map<std::string, Stream> streams;
    std::vector<ProcessMemory> memory;
    std::size_t other_web_engines = 0;
};

void print_stream(const std::string& what, const Stream& s)
{
    fmt::print("  {:<34} lost {:>3} of {:<3}  median {:>6.1f} ms  p90 {:>6.1f} ms\n", what, s.lost, s.copies,
        percentile(s.latencies_ms, 0.5), percentile(s.latencies_ms, 0.9));
}

const std::string large_text = [] {
    std::string text;
    for (int line = 0; text.size() < 5 * 1024 * 1024; ++line)
        text += fmt::format("line {} of a large copy, as a log or a data dump would be\n", line);
    return text;
}();

// The three streams and the memory, run through `clear` between them and
// `add_large` before the last; `memory` with 100 entries in the list.
void run_streams(Client& client, Figures& figures, const std::function<void()>& clear, const std::function<bool()>& add_large,
    const std::function<std::vector<ProcessMemory>()>& memory)
{
    clear();
    figures.streams["200"] = copy_stream(client, client.name + "-200", 100, 200ms);
    clear();
    figures.streams["100"] = copy_stream(client, client.name + "-100", 100, 100ms);
    figures.memory = memory();
    clear();
    if (!add_large()) {
        fmt::print(stderr, "{}: the 5 MB copy never showed\n", client.name);
        return;
    }
    figures.streams["large200"] = copy_stream(client, client.name + "-large-200", 100, 200ms);
    figures.streams["large100"] = copy_stream(client, client.name + "-large-100", 100, 100ms);
}

double idle_call_ms(Client& client)
{
    return bench::median_ms(11, [&] { (void)client.shown(); });
}

// `executable` empty: this build's program.
std::optional<Figures> ours(const fs::path& executable)
{
    char pattern[] = "/tmp/orvane-bench-XXXXXX";
    fs::path home = mkdtemp(pattern);
    std::vector<std::string> env;
    if (const char* auth = std::getenv("XAUTHORITY"))
        env.push_back(std::string("XAUTHORITY=") + auth);
    orvane::testing::Program program(std::getenv("DISPLAY"), home, env, executable);
    if (!program.transport(30s) || !orvane::testing::poll([&] { return program.call("app_theme", "{}").starts_with("200 "); }, 30s)) {
        fmt::print(stderr, "ours did not start: {}\n", program.errors());
        return std::nullopt;
    }
    // Past the start-up's warm-ups, so they do not fall into the figures.
    std::this_thread::sleep_for(5s);
    auto texts = [&] {
        std::vector<std::string> out;
        auto answer = program.call("clipboard_history_preview", "{}");
        if (!answer.starts_with("200 "))
            return out;
        auto list = nlohmann::json::parse(answer.substr(4), nullptr, false);
        if (!list.is_array())
            return out;
        for (const auto& entry : list)
            if (entry.contains("text") && entry["text"].is_string())
                out.push_back(entry["text"].get<std::string>());
        return out;
    };
    Client client { .name = "ours",
        .shown = texts,
        .all = [&] {
            auto list = texts();
            return std::set<std::string>(list.begin(), list.end());
        } };
    client.call_ms = idle_call_ms(client);
    fmt::print("our own call (clipboard_history_preview through curl) {:.1f} ms, taken off our latencies\n", client.call_ms);
    Figures figures;
    run_streams(
        client, figures, [&] { program.call("clipboard_clear", "{}"); },
        [&] {
            const std::string head = clipboard::preview_text(large_text);
            pid_t owner = own_clipboard(large_text);
            bool shown = orvane::testing::poll(
                [&] {
                    auto list = texts();
                    return !list.empty() && list.front() == head;
                },
                20s);
            end(owner);
            if (!shown)
                return false;
            auto answer = program.call("clipboard_history_preview", "{}");
            auto list = nlohmann::json::parse(answer.substr(4), nullptr, false);
            program.call("clipboard_toggle_pin", fmt::format(R"({{"id":"{}"}})", list[0]["id"].get<std::string>()));
            return true;
        },
        [&] {
            program.call("open_clip_popup", "{}");
            std::this_thread::sleep_for(3s);
            auto memory = tree_memory(program.pid());
            figures.other_web_engines = other_web_engine_processes(memory);
            program.call("hide_clip_popup_because", R"({"reason":"esc"})");
            return memory;
        });
    program.quit(10s);
    fs::remove_all(home);
    return figures;
}

std::optional<Figures> copyq()
{
    if (run_output("command -v copyq").empty())
        return std::nullopt;
    char pattern[] = "/tmp/orvane-copyq-XXXXXX";
    fs::path folder = mkdtemp(pattern);
    setenv("COPYQ_SETTINGS_PATH", folder.c_str(), 1);
    pid_t server = fork();
    if (server == 0) {
        int quiet = open("/dev/null", O_WRONLY);
        dup2(quiet, 1);
        dup2(quiet, 2);
        execlp("copyq", "copyq", "--start-server", static_cast<char*>(nullptr));
        _exit(127);
    }
    if (!orvane::testing::poll([] { return !run_output("copyq count 2>/dev/null").empty(); }, 20s)) {
        end(server);
        return std::nullopt;
    }
    // Room for the 5 MB entry beside two streams of 100.
    run_output("copyq config maxitems 1000 >/dev/null 2>&1");
    Client client { .name = "copyq",
        .shown = [] { return std::vector<std::string> { run_output("copyq read 0 2>/dev/null") }; },
        .all = [] {
            std::set<std::string> out;
            auto all = run_output("copyq eval -- 'for (var i = 0; i < size(); ++i) print(str(read(i)).substring(0, 200) + \"\\n\")' 2>/dev/null");
            std::size_t at = 0;
            while (at < all.size()) {
                auto line_end = all.find('\n', at);
                if (line_end == std::string::npos)
                    line_end = all.size();
                out.insert(all.substr(at, line_end - at));
                at = line_end + 1;
            }
            return out;
        } };
    client.call_ms = idle_call_ms(client);
    Figures figures;
    run_streams(
        client, figures, [] { run_output("copyq eval -- 'while (size() > 0) remove(0)' >/dev/null 2>&1"); },
        [] {
            pid_t owner = own_clipboard(large_text);
            const std::string size = std::to_string(large_text.size());
            bool shown = orvane::testing::poll(
                [&] { return run_output("copyq eval -- 'print(str(read(0)).length)' 2>/dev/null") == size; }, 20s);
            end(owner);
            return shown;
        },
        [&] {
            run_output("copyq show >/dev/null 2>&1");
            std::this_thread::sleep_for(3s);
            // Every copyq process of this run, each counted once: the
            // server and what it started.
            std::vector<ProcessMemory> memory;
            for (pid_t pid : processes_with_env("COPYQ_SETTINGS_PATH=" + folder.string()))
                if (auto process = process_memory(pid))
                    memory.push_back(std::move(*process));
            run_output("copyq hide >/dev/null 2>&1");
            return memory;
        });
    fmt::print("copyq's own call (copyq read 0) {:.1f} ms, taken off its latencies\n", client.call_ms);
    run_output("copyq exit >/dev/null 2>&1");
    end(server);
    fs::remove_all(folder);
    return figures;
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

double mb(std::size_t kb) { return double(kb) / 1024; }

// The anonymous and shared-memory parts of the processes' PSS: what they
// hold of their own, which no other program on the machine divides.
std::size_t own_pss_kb(const std::vector<ProcessMemory>& processes)
{
    std::size_t total = 0;
    for (const auto& process : processes)
        total += process.anon_kb + process.shmem_kb;
    return total;
}

void print_memory(const std::vector<ProcessMemory>& processes, std::string_view shown)
{
    std::size_t rss_kb = 0;
    for (const auto& process : processes)
        rss_kb += process.rss_kb;
    fmt::print("  whole process tree PSS, 100 entries, {}: {:.1f} MB (RSS {:.1f} MB), of it anonymous and shared "
               "memory {:.1f} MB\n",
        shown, mb(total_pss_kb(processes)), mb(rss_kb), mb(own_pss_kb(processes)));
    for (const auto& p : processes)
        fmt::print("    {:<16} PSS {:6.1f} MB  RSS {:6.1f} MB  (anonymous {:5.1f}, files {:5.1f}, shared memory {:5.1f})\n",
            p.name, mb(p.pss_kb), mb(p.rss_kb), mb(p.anon_kb), mb(p.file_kb), mb(p.shmem_kb));
}

void print_figures(const std::string& name, const Figures& f, std::string_view shown)
{
    fmt::print("{}:\n", name);
    for (auto [key, what] : { std::pair { "200", "100 copies 200 ms apart" }, { "100", "100 copies 100 ms apart" },
             { "large200", "200 ms apart, a 5 MB entry in" }, { "large100", "100 ms apart, a 5 MB entry in" } })
        if (f.streams.contains(key))
            print_stream(what, f.streams.at(key));
    for (auto [large, plain] : { std::pair { "large200", "200" }, { "large100", "100" } })
        if (f.streams.contains(large) && f.streams.contains(plain))
            fmt::print("  with the 5 MB entry / without, median at {} ms: {:.2f}\n", plain,
                percentile(f.streams.at(large).latencies_ms, 0.5) / std::max(0.1, percentile(f.streams.at(plain).latencies_ms, 0.5)));
    print_memory(f.memory, shown);
    if (f.other_web_engines > 0)
        fmt::print("  ({} processes of other programs mapped the web engine meanwhile: the files' part reads low)\n",
            f.other_web_engines);
}

}

int main()
{
    if (!getenv("DISPLAY")) {
        fmt::print(stderr, "needs DISPLAY (run under scripts/with-display)\n");
        return 1;
    }
    popup_list();
    // ORVANE_BENCH_EXE: another build (a copy kept from before a change, its
    // web-extensions folder beside it), measured first in the same run.
    std::optional<Figures> other;
    if (const char* exe = std::getenv("ORVANE_BENCH_EXE"); exe && *exe) {
        other = ours(exe);
        if (!other)
            return 1;
        print_figures(fmt::format("ours, {}", exe), *other, "popup open");
    }
    auto our = ours({});
    if (!our)
        return 1;
    print_figures("ours", *our, "popup open");
    if (other)
        fmt::print("memory this build / ORVANE_BENCH_EXE: {:.2f}, anonymous and shared memory {:.2f}\n",
            double(total_pss_kb(our->memory)) / double(std::max<std::size_t>(1, total_pss_kb(other->memory))),
            double(own_pss_kb(our->memory)) / double(std::max<std::size_t>(1, own_pss_kb(other->memory))));
    auto peer = copyq();
    if (!peer) {
        fmt::print("copyq: not measured (not on PATH or not started)\n");
        return 0;
    }
    print_figures("copyq", *peer, "window shown");
    fmt::print("ratios ours / copyq:\n");
    for (auto key : { "200", "100", "large200", "large100" })
        if (our->streams.contains(key) && peer->streams.contains(key))
            fmt::print("  {:<9} median {:.2f}, p90 {:.2f}\n", key, 
                percentile(our->streams.at(key).latencies_ms, 0.5) / std::max(0.1, percentile(peer->streams.at(key).latencies_ms, 0.5)),
                percentile(our->streams.at(key).latencies_ms, 0.9) / std::max(0.1, percentile(peer->streams.at(key).latencies_ms, 0.9)));
    fmt::print("  memory {:.2f}, anonymous and shared memory {:.2f}\n",
        double(total_pss_kb(our->memory)) / double(std::max<std::size_t>(1, total_pss_kb(peer->memory))),
        double(own_pss_kb(our->memory)) / double(std::max<std::size_t>(1, own_pss_kb(peer->memory))));
    return 0;
}
