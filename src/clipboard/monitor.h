#pragma once

// The clipboard monitor: one thread ("ov-clip-monitor") that turns every
// change of the clipboard's owner into an update of the history and of this
// device's sync file. It waits on the owner-change listener (no reads while
// nothing changes, and at rest one pass every few seconds, for a switched
// setting), reads a new owner at once, and retries an owner that does not
// answer (or offers nothing yet) at most three times, each after a settle
// that a newer owner ends; a stream of copies loses none. It skips the
// program's own writes, private copies (the password managers' hint) and
// blank texts, and feeds the sequence-paste queue. While sync is on, every
// third pass (and when woken) it first imports what the other devices copied.

#include "clipboard/history_store.h"
#include "clipboard/own_writes.h"
#include "clipboard/sequence_paste.h"
#include "clipboard/sync_files.h"
#include "pixels/rgba_image.h"
#include "platform/clipboard_watch.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

namespace orvane::clipboard {

struct MonitorSettings {
    bool history = true;
    bool sync = false;
    bool sync_apply = false;
    bool image_sync = false;
};

struct MonitorHooks {
    std::function<MonitorSettings()> settings;
    std::function<std::uint64_t()> now_ms;
    std::function<void(std::string_view)> log;
    // Puts a text on the clipboard as the program's own write (registered first).
    std::function<void(const std::string&)> set_own_text;
    // Puts a peer's text on the clipboard; whether it worked.
    std::function<bool(const std::string&)> set_text;
    // Puts PNG bytes on the clipboard; the picture's sampled hash on success.
    std::function<std::optional<std::uint64_t>(const std::string&)> set_png;
    std::function<std::expected<pixels::RgbaImage, std::string>(const std::string&)> decode;
    std::function<std::expected<pixels::RgbaImage, std::string>(const std::filesystem::path&)> decode_file;
    std::function<std::optional<std::string>(const pixels::RgbaImage&)> encode_png;
    // A picture file's size from its header, before anything is decoded.
    std::function<std::optional<pixels::ImageSize>(const std::filesystem::path&)> picture_size;
    // The sequence-paste queue changed (`clip-seq-update`).
    std::function<void()> sequence_changed;
    // The sync pass changed the history or the clipboard (`clipboard-changed`).
    std::function<void()> history_changed;
};

struct MonitorTimings {
    // Between seeing a new owner and reading it.
    std::chrono::milliseconds settle { 150 };
    std::chrono::milliseconds read_bound { 1000 };
    // The next pass when nothing wakes the thread: while sync is on or the
    // watch counts no owners (`poll`), after a read (`quick`), and at rest,
    // where only a settings switch is left to notice (`rest`; an owner
    // change, a wake and the stop end every wait at once).
    std::chrono::milliseconds poll { 250 };
    std::chrono::milliseconds quick { 100 };
    std::chrono::milliseconds rest { 5000 };
};

class ClipboardMonitor {
public:
    ClipboardMonitor(platform::ClipboardWatch& watch, HistoryStore& history, SyncFiles& sync, OwnWrites& own,
        SequencePaste& sequence, MonitorHooks hooks, MonitorTimings timings = {});
    ~ClipboardMonitor();

    // Starts the thread; while it runs, later calls do nothing.
    void start();
    // Ends the thread and waits for it (at exit, and in tests).
    void stop();
    // Runs the next pass at once (the sync engine brought new files).
    void wake();

private:
    enum class Pace { poll, quick, rest };
    struct State;
    void run();
    void pass(State& state, bool woken);
    void local_step(State& state, const MonitorSettings& settings);
    // Waits the settle time for an owner read again; a newer owner ends the
    // wait. False when the monitor stops meanwhile.
    bool settle(std::uint32_t seq);
    std::expected<platform::ClipboardContent, platform::ClipboardReadFailure> read_owner(State& state);
    // A text copy: its plain text, its kind and a rich copy's markup.
    struct TextStep {
        std::string text;
        std::string kind = std::string(text_kind);
        std::optional<std::string> html;
    };
    void text_step(State& state, TextStep step, const MonitorSettings& settings);
    void image_step(State& state, std::optional<pixels::RgbaImage> picture, std::optional<std::string> png, std::uint32_t seq);
    bool failed_read(State& state);
    void sync_pass(State& state);
    void import_peer_texts(State& state, const std::filesystem::path& dir);
    void import_peer_picture(State& state, const std::filesystem::path& dir);
    bool wait(State& state);

    platform::ClipboardWatch& m_watch;
    HistoryStore& m_history;
    SyncFiles& m_sync;
    OwnWrites& m_own;
    SequencePaste& m_sequence;
    MonitorHooks m_hooks;
    MonitorTimings m_timings;

    std::mutex m_wake_mutex;
    std::condition_variable m_wake;
    bool m_poked = false;
    bool m_changed = false;
    bool m_stopping = false;
    bool m_pruned = false;
    std::uint64_t m_start_ms = 0;
    std::thread m_thread;
};

}
