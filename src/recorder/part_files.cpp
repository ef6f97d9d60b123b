#include "recorder/part_files.h"

#include "base/logs.h"
#include "base/threads.h"
#include "recorder/work_folder.h"

#include <fmt/format.h>

#include <fstream>
#include <map>
#include <sstream>
#include <thread>
#include <utility>

namespace orvane::recorder {

namespace {

    using namespace std::chrono_literals;

    bool exists_at(const fs::path& path)
    {
        std::error_code error;
        (void)fs::symlink_status(path, error);
        return !error;
    }

    // Unicode White_Space, which separates a note's tokens.
    bool white_space(char32_t c)
    {
        return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680
            || (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F
            || c == 0x3000;
    }

    // The tokens of UTF-8 `text` split at white space; nothing when the text
    // is not valid UTF-8.
    std::optional<std::vector<std::string>> tokens_of(std::string_view text)
    {
        std::vector<std::string> tokens;
        std::string current;
        for (std::size_t i = 0; i < text.size();) {
            auto lead = static_cast<unsigned char>(text[i]);
            std::size_t length = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xE ? 3 : (lead >> 3) == 0x1E ? 4 : 0;
            if (length == 0 || i + length > text.size())
                return std::nullopt;
            char32_t c = length == 1 ? lead : length == 2 ? lead & 0x1F : length == 3 ? lead & 0x0F : lead & 0x07;
            for (std::size_t k = 1; k < length; ++k) {
                auto next = static_cast<unsigned char>(text[i + k]);
                if ((next >> 6) != 0x2)
                    return std::nullopt;
                c = (c << 6) | (next & 0x3F);
            }
            // Overlong forms, surrogates and values past U+10FFFF are not text.
            static constexpr char32_t smallest[] = { 0, 0, 0x80, 0x800, 0x10000 };
            if (c < smallest[length] || (c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF)
                return std::nullopt;
            if (white_space(c)) {
                if (!current.empty())
                    tokens.push_back(std::exchange(current, {}));
            } else {
                current.append(text.substr(i, length));
            }
            i += length;
        }
        if (!current.empty())
            tokens.push_back(std::move(current));
        return tokens;
    }

    std::string text_of_file(const fs::path& path, bool& read)
    {
        std::ifstream in(path, std::ios::binary);
        read = bool(in);
        std::ostringstream text;
        if (read)
            text << in.rdbuf();
        read = read && !in.bad();
        return text.str();
    }

}

fs::path free_output_path(const fs::path& path)
{
    if (!exists_at(path))
        return path;
    std::string stem = path.has_filename() ? path.stem().string() : std::string("OV_Video");
    fs::path folder = path.parent_path();
    for (std::uint64_t n = 1;; ++n) {
        fs::path candidate = folder / fmt::format("{}-{}.mp4", stem, n);
        if (!exists_at(candidate))
            return candidate;
    }
}

std::string audio_note_text(const AudioNote& note)
{
    if (note.frames)
        return fmt::format("skip={} frames={} rate={}\n", note.skip, *note.frames, note.rate);
    return fmt::format("skip={} rate={}\n", note.skip, note.rate);
}

void write_audio_note(const fs::path& part, std::string_view text)
{
    fs::path note = part;
    note.replace_extension("audio");
    std::ofstream out(note, std::ios::binary | std::ios::trunc);
    out.write(text.data(), std::streamsize(text.size()));
}

std::optional<AudioNote> parse_audio_note(std::string_view text)
{
    auto tokens = tokens_of(text);
    if (!tokens)
        return std::nullopt;
    std::optional<std::uint64_t> skip, rate, frames;
    for (const auto& token : *tokens) {
        auto equals = token.find('=');
        if (equals == std::string::npos)
            return std::nullopt;
        auto key = std::string_view(token).substr(0, equals);
        auto value = parse_unsigned_decimal(std::string_view(token).substr(equals + 1));
        if (!value)
            return std::nullopt;
        if (key == "skip")
            skip = value;
        else if (key == "rate")
            rate = value;
        else if (key == "frames")
            frames = value;
    }
    if (!skip || !rate || *rate > 0xFFFF'FFFFu)
        return std::nullopt;
    return AudioNote { frames, *skip, std::uint32_t(*rate) };
}

std::optional<AudioNote> read_audio_note(const fs::path& part)
{
    fs::path note = part;
    note.replace_extension("audio");
    bool read = false;
    auto text = text_of_file(note, read);
    if (!read)
        return std::nullopt;
    return parse_audio_note(text);
}

bool send_leading_silence(PartAudio& audio, platform::Mp4Encoder& encoder)
{
    if (audio.mode != PartAudioMode::silence_due)
        return false;
    audio.mode = PartAudioMode::normal;
    // The encoder's priming delay eats the start of every part; the silence
    // is what it eats, and the note tells the join to skip it again.
    std::vector<float> silence(std::size_t(leading_silence_frames) * audio.channels, 0.0f);
    if (encoder.write_audio(silence))
        audio.skip = leading_silence_frames;
    return true;
}

void send_queued_audio(PartAudio& audio, platform::Mp4Encoder& encoder, std::vector<std::vector<float>> chunks)
{
    (void)send_leading_silence(audio, encoder);
    for (const auto& chunk : chunks)
        if (encoder.write_audio(chunk))
            audio.frames += chunk.size() / std::max<std::uint32_t>(audio.channels, 1);
}

CloseOutcome close_part_writer(
    std::unique_ptr<platform::Mp4Encoder> encoder, std::string_view label, std::chrono::milliseconds limit)
{
    std::promise<bool> promise;
    auto answer = promise.get_future();
    // The finish runs apart so that an encoder that hangs cannot hold the
    // stop for longer than the limit; nobody waits for it after that.
    auto started = base::spawn_named("ov-part-close",
        [encoder = std::move(encoder), promise = std::move(promise), label = std::string(label)]() mutable {
            auto finished = encoder->finish();
            if (!finished)
                base::geom_log(
                    fmt::format("[video] {}: closing the writer failed: {}", label, finished.error()));
            promise.set_value(finished.has_value());
        });
    if (!started) {
        base::geom_log(fmt::format("[video] {}: no thread to close the writer: {}", label, started.error()));
        return CloseOutcome::failed;
    }
    if (answer.wait_for(limit) == std::future_status::ready) {
        try {
            return answer.get() ? CloseOutcome::closed : CloseOutcome::failed;
        } catch (const std::future_error&) {
        }
    }
    base::geom_log(fmt::format("[video] {}: closing the writer did not return in {}ms: moving on", label, limit.count()));
    return CloseOutcome::timed_out;
}

void PartBook::set_part_in_progress(const fs::path& part)
{
    std::lock_guard lock(m_slots_mutex);
    m_in_progress = part;
}

void PartBook::mark_part_closing()
{
    std::lock_guard lock(m_slots_mutex);
    m_closing = std::exchange(m_in_progress, std::nullopt);
}

void PartBook::clear_part_closing()
{
    std::lock_guard lock(m_slots_mutex);
    m_closing.reset();
}

std::optional<fs::path> PartBook::part_in_progress() const
{
    std::lock_guard lock(m_slots_mutex);
    return m_in_progress;
}

std::optional<fs::path> PartBook::part_closing() const
{
    std::lock_guard lock(m_slots_mutex);
    return m_closing;
}

void PartBook::mark_part_left_out(const fs::path& part)
{
    {
        std::lock_guard lock(m_left_out_mutex);
        if (std::find(m_left_out.begin(), m_left_out.end(), part.lexically_normal()) == m_left_out.end())
            m_left_out.push_back(part.lexically_normal());
    }
    fs::path mark = part;
    mark.replace_extension("skip");
    std::ofstream(mark, std::ios::binary | std::ios::trunc);
}

bool PartBook::left_out(const fs::path& part) const
{
    std::lock_guard lock(m_left_out_mutex);
    return std::find(m_left_out.begin(), m_left_out.end(), part.lexically_normal()) != m_left_out.end();
}

bool PartBook::discard_part(const fs::path& part)
{
    std::error_code error;
    if (!fs::remove(part, error) && error && error != std::errc::no_such_file_or_directory) {
        base::geom_log(fmt::format("[video] {} could not be removed ({}): kept out of the join", part.string(), error.message()));
        return false;
    }
    fs::path mark = part;
    mark.replace_extension("skip");
    fs::remove(mark, error);
    std::lock_guard lock(m_left_out_mutex);
    std::erase(m_left_out, part.lexically_normal());
    return true;
}

void PartBook::register_part_finisher(std::future<bool> finished)
{
    std::lock_guard lock(m_finishers_mutex);
    m_finishers.push_back(std::move(finished));
}

std::uint64_t PartBook::wait_part_closed()
{
    std::vector<std::future<bool>> finishers;
    {
        std::lock_guard lock(m_finishers_mutex);
        finishers = std::exchange(m_finishers, {});
    }
    auto deadline = std::chrono::steady_clock::now() + m_limits.closing_wait;
    std::uint64_t count = m_failed_closings.exchange(0);
    for (auto& finished : finishers) {
        bool ready = false;
        while (!(ready = finished.wait_for(0ms) == std::future_status::ready) && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(10ms);
        if (!ready) {
            base::geom_log("[video] a part is still closing at the wait limit: moving on");
            ++count;
            continue;
        }
        try {
            if (!finished.get())
                ++count;
        } catch (...) {
            // A closing thread that threw, or ended without an answer.
            ++count;
        }
    }
    return count;
}

CloseOutcome PartBook::close_and_discard(
    std::unique_ptr<platform::Mp4Encoder> encoder, const fs::path& part, const std::string& label)
{
    auto outcome = close_part_writer(std::move(encoder), label, m_limits.close);
    // A close still running may yet write into the file: it stays, marked.
    if (outcome == CloseOutcome::timed_out)
        return outcome;
    return discard_part(part) ? CloseOutcome::closed : CloseOutcome::failed;
}

void PartBook::prepared_part_at_stop(std::uint32_t index, const fs::path& part, PreparedPart prepared)
{
    mark_part_left_out(part);
    if (prepared.wait_for(m_limits.prepared_wait) != std::future_status::ready) {
        base::geom_log(fmt::format("[video] part {} writer not ready after {}ms: left out of the join", index,
            m_limits.prepared_wait.count()));
        {
            std::lock_guard lock(m_late_mutex);
            m_late.push_back({ part, index, std::move(prepared) });
        }
        // Appended before the flag is tested: a reaper about to end either
        // sees the entry or has cleared the flag, and a new one starts.
        if (!m_reaper_running.exchange(true)
            && !base::spawn_named("ov-part-reaper", [book = shared_from_this()] { book->reap_late_parts(); }))
            m_reaper_running = false; // the next part left late tries again
        return;
    }
    std::unique_ptr<platform::Mp4Encoder> encoder;
    try {
        auto opened = prepared.get();
        if (opened)
            encoder = std::move(*opened);
    } catch (const std::future_error&) {
    }
    if (!encoder) {
        (void)discard_part(part);
        return;
    }
    if (close_and_discard(std::move(encoder), part, fmt::format("part {} (prepared at stop)", index))
        != CloseOutcome::timed_out)
        base::geom_log(fmt::format("[video] part {} was still being prepared at stop: discarded", index));
}

void PartBook::settle_prepared_part(std::uint32_t index, fs::path part, PreparedPart prepared)
{
    mark_part_left_out(part);
    std::packaged_task<bool()> task(
        [book = shared_from_this(), index, part = std::move(part), prepared = std::move(prepared)]() mutable {
            book->prepared_part_at_stop(index, part, std::move(prepared));
            return true;
        });
    register_part_finisher(task.get_future());
    // Dropped unrun, the task leaves its future broken: a failed closing.
    base::spawn_named("ov-part-settle", std::move(task));
}

void PartBook::reap_late_parts()
{
    for (;;) {
        std::vector<LatePart> arrived;
        {
            std::lock_guard lock(m_late_mutex);
            for (auto it = m_late.begin(); it != m_late.end();) {
                if (it->prepared.wait_for(0ms) == std::future_status::ready) {
                    arrived.push_back(std::move(*it));
                    it = m_late.erase(it);
                } else {
                    ++it;
                }
            }
        }
        for (auto& late : arrived) {
            std::unique_ptr<platform::Mp4Encoder> encoder;
            try {
                if (auto opened = late.prepared.get())
                    encoder = std::move(*opened);
            } catch (const std::future_error&) {
            }
            bool gone = encoder
                ? close_and_discard(std::move(encoder), late.part, fmt::format("part {} (returned late)", late.index))
                    == CloseOutcome::closed
                : discard_part(late.part);
            if (gone)
                base::geom_log(fmt::format("[video] part {} writer returned late: discarded", late.index));
        }
        {
            std::lock_guard lock(m_late_mutex);
            if (m_late.empty()) {
                m_reaper_running.store(false);
                return;
            }
        }
        std::this_thread::sleep_for(100ms);
    }
}

}
