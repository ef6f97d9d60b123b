#include "clipboard/monitor.h"

#include "base/atomic_file.h"
#include "clipboard/clip_formats.h"
#include "clipboard/clip_hashes.h"
#include "json/text.h"

#include <fmt/format.h>

#include <algorithm>
#include <pthread.h>
#include <sys/stat.h>

namespace orvane::clipboard {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

    // A peer's picture larger than this is not decoded: the file comes from
    // another machine, and its header alone could ask for gigabytes.
    constexpr std::uint64_t peer_picture_pixel_limit = 64ull << 20;

    constexpr std::string_view private_copy_line = "[clipboard] skipped a copy the source app marked as private";

    bool image_file_name(const fs::path& path)
    {
        std::string ext = path.extension().string();
        std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return char(std::tolower(c)); });
        for (const char* known : { ".png", ".jpg", ".jpe", ".jpeg", ".jfif", ".bmp", ".gif", ".webp", ".tif", ".tiff" })
            if (ext == known)
                return true;
        return false;
    }

    // An owner whose targets hold nothing but the selection protocol's own
    // has not put up its formats yet.
    bool offers_nothing_yet(const platform::ClipboardContent& content)
    {
        return std::all_of(content.targets.begin(), content.targets.end(), [](const std::string& target) {
            return target == "TARGETS" || target == "TIMESTAMP" || target == "MULTIPLE" || target == "SAVE_TARGETS";
        });
    }

    std::uint64_t modified_ms(const fs::path& path)
    {
        struct stat info {};
        if (stat(path.c_str(), &info) != 0 || info.st_mtim.tv_sec < 0)
            return 0;
        return std::uint64_t(info.st_mtim.tv_sec) * 1000 + std::uint64_t(info.st_mtim.tv_nsec / 1'000'000);
    }

    // The peers' files of one kind in the folder, by name.
    std::vector<fs::path> peer_files(const fs::path& dir, std::string_view extension, const std::string& own_name)
    {
        std::vector<fs::path> out;
        std::error_code ec;
        for (const auto& entry : fs::directory_iterator(dir, ec)) {
            std::string name = entry.path().filename().string();
            if (name.size() >= 10 && name.starts_with(sync_file_prefix) && name.ends_with(extension) && name != own_name)
                out.push_back(entry.path());
        }
        std::sort(out.begin(), out.end());
        return out;
    }

}

// One run of the thread body; a restart begins afresh.
struct ClipboardMonitor::State {
    std::uint32_t last_seq = 0;
    bool settled = true;
    std::optional<std::optional<std::uint32_t>> retry_key;
    std::uint32_t retry_count = 0;
    std::string last_text;
    Pace pace = Pace::poll;
    std::uint32_t passes = 0;
    std::uint32_t image_seq = 0;
    std::uint64_t last_image_hash = 0;
    std::uint64_t image_applied_ms = 0;
};

ClipboardMonitor::ClipboardMonitor(platform::ClipboardWatch& watch, HistoryStore& history, SyncFiles& sync,
    OwnWrites& own, SequencePaste& sequence, MonitorHooks hooks, MonitorTimings timings)
    : m_watch(watch)
    , m_history(history)
    , m_sync(sync)
    , m_own(own)
    , m_sequence(sequence)
    , m_hooks(std::move(hooks))
    , m_timings(timings)
{
}

ClipboardMonitor::~ClipboardMonitor() { stop(); }

void ClipboardMonitor::start()
{
    if (m_thread.joinable())
        return;
    {
        std::lock_guard lock(m_wake_mutex);
        m_stopping = false;
    }
    m_watch.set_listener([this] {
        std::lock_guard lock(m_wake_mutex);
        m_changed = true;
        m_wake.notify_all();
    });
    m_thread = std::thread([this] { run(); });
}

void ClipboardMonitor::stop()
{
    {
        std::lock_guard lock(m_wake_mutex);
        m_stopping = true;
        m_wake.notify_all();
    }
    if (m_thread.joinable())
        m_thread.join();
    m_watch.set_listener({});
}

void ClipboardMonitor::wake()
{
    std::lock_guard lock(m_wake_mutex);
    m_poked = true;
    m_wake.notify_all();
}

bool ClipboardMonitor::wait(State& state)
{
    std::unique_lock lock(m_wake_mutex);
    const auto bound = state.pace == Pace::rest ? m_timings.rest : state.pace == Pace::quick ? m_timings.quick : m_timings.poll;
    if (!m_poked && !m_stopping && !m_changed)
        m_wake.wait_for(lock, bound, [this] { return m_poked || m_stopping || m_changed; });
    m_changed = false;
    return std::exchange(m_poked, false);
}

void ClipboardMonitor::run()
{
    pthread_setname_np(pthread_self(), "ov-clip-monitor");
    for (;;) {
        try {
            State state;
            m_start_ms = m_hooks.now_ms();
            state.last_seq = m_watch.sequence();
            if (auto content = m_watch.read(m_timings.read_bound); content && content->text)
                state.last_text = *content->text;
            state.image_seq = state.last_seq;
            state.image_applied_ms = m_start_ms;
            for (;;) {
                bool woken = wait(state);
                {
                    std::lock_guard lock(m_wake_mutex);
                    if (m_stopping)
                        return;
                }
                pass(state, woken);
            }
        } catch (const std::exception& error) {
            if (m_hooks.log)
                m_hooks.log(fmt::format("[clipboard] monitor pass failed ({}); starting again", error.what()));
        }
        std::unique_lock lock(m_wake_mutex);
        if (m_wake.wait_for(lock, 1s, [this] { return m_stopping; }))
            return;
    }
}

void ClipboardMonitor::pass(State& state, bool woken)
{
    const MonitorSettings settings = m_hooks.settings();
    ++state.passes;
    if (m_sequence.mode() == SeqMode::off && !settings.sync && !settings.history) {
        // A copy made meanwhile is taken when the history is turned on again.
        const std::uint32_t seq = m_watch.sequence();
        state.pace = seq != 0 && seq == state.last_seq ? Pace::rest : Pace::poll;
        return;
    }
    if (settings.sync && (woken || state.passes % 3 == 0))
        sync_pass(state);
    local_step(state, settings);
    // The other devices' copies come as files, which only the passes look for.
    if (settings.sync && state.pace == Pace::rest)
        state.pace = Pace::poll;
}

bool ClipboardMonitor::failed_read(State& state)
{
    std::optional<std::uint32_t> key;
    if (state.settled)
        key = state.last_seq;
    if (state.retry_key && *state.retry_key == key) {
        if (state.retry_count > 2)
            return true;
        ++state.retry_count;
        state.settled = false;
        return false;
    }
    state.retry_key = key;
    state.retry_count = 1;
    state.settled = false;
    return false;
}

bool ClipboardMonitor::settle(std::uint32_t seq)
{
    std::unique_lock lock(m_wake_mutex);
    m_wake.wait_for(lock, m_timings.settle, [&] { return m_stopping || m_watch.sequence() != seq; });
    return !m_stopping;
}

std::expected<platform::ClipboardContent, platform::ClipboardReadFailure> ClipboardMonitor::read_owner(State& state)
{
    // An owner replaced while it was read is gone: the one that replaced it
    // is read at once, a few times at most while copies keep coming.
    for (int attempt = 0;; ++attempt) {
        auto content = m_watch.read(m_timings.read_bound);
        if (content || content.error() != platform::ClipboardReadFailure::changed)
            return content;
        if (attempt == 3)
            return std::unexpected(platform::ClipboardReadFailure::busy);
        if (const std::uint32_t seq = m_watch.sequence(); seq != 0)
            state.last_seq = seq;
    }
}

void ClipboardMonitor::local_step(State& state, const MonitorSettings& settings)
{
    std::uint32_t seq = m_watch.sequence();
    // Without a count of owners every pass reads the clipboard.
    state.pace = seq != 0 ? Pace::quick : Pace::poll;
    if (seq != 0) {
        if (seq == state.last_seq && state.settled) {
            state.pace = Pace::rest;
            return;
        }
        // A new owner is read at once: it serves what it offers from the
        // moment it takes the clipboard, and the next copy may replace it
        // well within any wait. One read again (it did not answer, or
        // offered nothing yet) is given time to settle, which a newer owner
        // ends: that one is read then.
        if (seq == state.last_seq) {
            if (!settle(seq))
                return;
            seq = m_watch.sequence();
        }
        state.settled = true;
        state.last_seq = seq;
    }
    auto content = read_owner(state);
    seq = state.last_seq;
    if (!content) {
        if (content.error() == platform::ClipboardReadFailure::busy) {
            if (failed_read(state))
                state.image_seq = seq; // given up until the next change
            return;
        }
        image_step(state, std::nullopt, std::nullopt, seq);
        return;
    }
    if (offers_nothing_yet(*content)) {
        if (failed_read(state))
            state.image_seq = seq;
        return;
    }
    if (content->private_content) {
        if (content->text && !is_blank_text(*content->text)) {
            std::string digest = text_digest_form(*content->text);
            if (state.last_text != digest && m_hooks.log)
                m_hooks.log(private_copy_line);
            state.last_text = std::move(digest);
        }
        state.image_seq = seq;
        return;
    }
    // Copied files, when every URI names a local one: a single picture file
    // is that picture; other files are kept as their paths.
    std::vector<fs::path> files;
    for (const auto& uri : content->uris)
        if (auto path = file_uri_path(uri))
            files.push_back(*path);
    if (!files.empty() && files.size() == content->uris.size()) {
        if (files.size() == 1 && image_file_name(files.front())) {
            auto picture = m_hooks.decode_file(files.front());
            image_step(state, picture ? std::optional(std::move(*picture)) : std::nullopt, std::nullopt, seq);
            return;
        }
        text_step(state, { .text = file_list_text(files), .kind = std::string(files_kind) }, settings);
        return;
    }
    if (content->text || content->html) {
        TextStep step { .text = content->text ? *content->text : html_to_text(*content->html) };
        if (content->html) {
            step.kind = std::string(html_kind);
            step.html = std::move(content->html);
        }
        // A picture with markup around it (a browser's copied image) is the picture.
        if (!is_blank_text(step.text) || !content->png) {
            text_step(state, std::move(step), settings);
            return;
        }
    }
    std::optional<pixels::RgbaImage> picture;
    if (content->png) {
        if (auto decoded = m_hooks.decode(*content->png))
            picture = std::move(*decoded);
    }
    image_step(state, std::move(picture), std::move(content->png), seq);
}

void ClipboardMonitor::text_step(State& state, TextStep step, const MonitorSettings& settings)
{
    const std::string& text = step.text;
    if (is_blank_text(text) || text == state.last_text)
        return;
    if (state.last_text.starts_with('\0') && text_digest_form(text) == state.last_text)
        return;
    if (m_own.take_own_text(text)) {
        state.last_text = text;
        return;
    }
    if (m_own.take_template_paste(text)) {
        state.last_text = text_digest_form(text);
        return;
    }
    // The read came from one owner (a change meanwhile is read again), so
    // what it gave is recorded even when the next copy already arrived.
    state.last_text = text;
    if (m_sequence.mode() != SeqMode::off) {
        if (auto front = m_sequence.feed(text); front && m_hooks.set_own_text)
            m_hooks.set_own_text(*front);
        if (m_hooks.sequence_changed)
            m_hooks.sequence_changed();
    }
    const MonitorSettings now = m_hooks.settings();
    if (now.history || settings.sync)
        m_history.record_copy({ .text = text, .kind = step.kind, .html = step.html });
}

void ClipboardMonitor::image_step(
    State& state, std::optional<pixels::RgbaImage> picture, std::optional<std::string> png, std::uint32_t seq)
{
    MonitorSettings settings = m_hooks.settings();
    if (!settings.history && !(settings.sync && settings.image_sync))
        return;
    const std::uint32_t s2 = seq;
    if (s2 == state.image_seq)
        return;
    state.image_seq = s2;
    if (!picture)
        return;
    const std::uint64_t hash = sampled_image_hash(picture->width, picture->height, picture->pixels);
    if (hash == state.last_image_hash)
        return;
    state.last_image_hash = hash;
    if (m_own.take_own_image(hash, m_hooks.now_ms()))
        return;
    if (!png || png->size() > png_limit_bytes)
        png = m_hooks.encode_png(*picture);
    if (!png || png->size() > png_limit_bytes)
        return;
    if (settings.history)
        m_history.save_image(image_entry_id(hash), *png);
    settings = m_hooks.settings();
    if (settings.sync && settings.image_sync) {
        if (auto dir = m_sync.sync_dir()) {
            std::error_code ec;
            fs::create_directories(*dir, ec);
            (void)base::write_file_replacing(*dir / m_sync.own_image_name(), *png);
        }
    }
}

void ClipboardMonitor::sync_pass(State& state)
{
    m_sync.load_own_entries();
    auto dir = m_sync.sync_dir();
    if (!std::exchange(m_pruned, true) && dir)
        prune_clipboard_sync_folder(*dir);
    if (!dir)
        return;
    import_peer_texts(state, *dir);
    const MonitorSettings settings = m_hooks.settings();
    if (settings.sync && settings.image_sync)
        import_peer_picture(state, *dir);
}

void ClipboardMonitor::import_peer_texts(State& state, const fs::path& dir)
{
    std::optional<PeerEntry> newest;
    std::vector<std::pair<std::string, PeerEntry>> keyed;
    for (const auto& file : peer_files(dir, ".txt", m_sync.own_file_name())) {
        auto text = base::read_text_file(file);
        if (!text)
            continue;
        for (auto& entry : parse_clipboard_sync_text(*text)) {
            if (is_blank_text(entry.text))
                continue;
            std::string key = text_entry_id(entry.time_ms, entry.text);
            if (m_own.sync_key_handled(key))
                continue;
            if (!newest || entry.time_ms > newest->time_ms)
                newest = entry;
            keyed.emplace_back(std::move(key), std::move(entry));
        }
    }
    m_history.import_peer_entries(keyed);
    if (!m_hooks.settings().sync_apply || !newest || newest->time_ms <= m_start_ms || newest->text == state.last_text)
        return;
    if (m_hooks.set_text && m_hooks.set_text(newest->text)) {
        state.last_text = newest->text;
        if (m_hooks.history_changed)
            m_hooks.history_changed();
    }
}

void ClipboardMonitor::import_peer_picture(State& state, const fs::path& dir)
{
    std::optional<fs::path> newest;
    std::uint64_t newest_ms = 0;
    for (const auto& file : peer_files(dir, ".png", m_sync.own_image_name())) {
        std::uint64_t ms = modified_ms(file);
        if (!newest || ms > newest_ms) {
            newest = file;
            newest_ms = ms;
        }
    }
    if (!newest || newest_ms <= state.image_applied_ms || newest_ms <= m_start_ms)
        return;
    auto size = m_hooks.picture_size ? m_hooks.picture_size(*newest) : std::nullopt;
    if (!size || std::uint64_t(size->width) * size->height > peer_picture_pixel_limit) {
        state.image_applied_ms = newest_ms; // refused for good, not read again
        return;
    }
    auto bytes = base::read_whole_file(*newest);
    if (!bytes)
        return;
    state.image_applied_ms = newest_ms;
    auto picture = m_hooks.decode(*bytes);
    if (!picture)
        return;
    const std::uint64_t hash = sampled_image_hash(picture->width, picture->height, picture->pixels);
    if (m_hooks.settings().history) {
        state.last_image_hash = hash;
        m_history.save_image(image_entry_id(hash), *bytes);
    }
    if (m_hooks.settings().sync_apply && m_hooks.set_png) {
        if (auto applied = m_hooks.set_png(*bytes)) {
            state.image_seq = m_watch.sequence();
            state.last_image_hash = *applied;
            if (m_hooks.history_changed)
                m_hooks.history_changed();
        }
    }
}

}
