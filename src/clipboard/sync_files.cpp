#include "clipboard/sync_files.h"

#include "base/atomic_file.h"
#include "clipboard/clip_hashes.h"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <ctime>
#include <limits>

namespace orvane::clipboard {

namespace fs = std::filesystem;

namespace {

    constexpr std::string_view marker_open = "⟦ts=";
    constexpr std::string_view marker_close = "⟧";

    bool ascii_alnum(unsigned char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

    std::string_view trim_ascii_space(std::string_view text)
    {
        auto space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
        while (!text.empty() && space(text.front()))
            text.remove_prefix(1);
        while (!text.empty() && space(text.back()))
            text.remove_suffix(1);
        return text;
    }

    // The marker's time, when the line is a marker.
    std::optional<std::uint64_t> marker_time(std::string_view line)
    {
        if (line.size() < 6 || !line.starts_with(marker_open))
            return std::nullopt;
        std::string_view number = line.substr(marker_open.size());
        if (auto close = number.find(marker_close); close != std::string_view::npos)
            number = number.substr(0, close);
        if (!number.empty() && number.front() == '+')
            number.remove_prefix(1);
        if (number.empty() || !std::all_of(number.begin(), number.end(), [](char c) { return c >= '0' && c <= '9'; }))
            return std::nullopt;
        std::uint64_t value = 0;
        auto [end, ec] = std::from_chars(number.data(), number.data() + number.size(), value);
        if (ec != std::errc() || end != number.data() + number.size())
            return std::nullopt;
        return value;
    }

    std::string local_time_text(std::uint64_t ms)
    {
        std::time_t seconds = std::time_t(ms / 1000);
        std::tm local {};
        if (ms / 1000 > std::uint64_t(std::numeric_limits<std::time_t>::max()) || !localtime_r(&seconds, &local))
            return {};
        char text[64];
        std::size_t n = std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
        return std::string(text, n);
    }

    bool is_sync_text_file(const fs::path& path)
    {
        return path.extension() == ".txt" && path.filename().string().starts_with(sync_file_prefix);
    }

}

std::string device_slug(std::string_view host)
{
    std::string slug;
    for (std::size_t i = 0; i < host.size(); ++i) {
        auto c = static_cast<unsigned char>(host[i]);
        if (ascii_alnum(c)) {
            slug += char(c);
            continue;
        }
        // One "-" per character: skip the continuation bytes of a UTF-8 sequence.
        slug += '-';
        if (c >= 0xC0)
            while (i + 1 < host.size() && (static_cast<unsigned char>(host[i + 1]) & 0xC0) == 0x80)
                ++i;
    }
    auto first = slug.find_first_not_of('-');
    if (first == std::string::npos)
        return "device";
    slug = slug.substr(first, slug.find_last_not_of('-') - first + 1);
    if (slug.size() > 24)
        slug.resize(24);
    return slug;
}

std::string new_device_id(std::string_view host, std::uint64_t now_ms)
{
    std::string slug = device_slug(host);
    std::string bytes = slug;
    for (int i = 0; i < 8; ++i)
        bytes += char((now_ms >> (8 * i)) & 0xFF);
    return fmt::format("{}-{:04x}", slug, fnv1a64(bytes) & 0xFFFF);
}

std::vector<PeerEntry> parse_clipboard_sync_text(std::string_view text)
{
    std::vector<PeerEntry> out;
    std::optional<PeerEntry> open;
    std::vector<std::string_view> lines;
    auto close = [&] {
        if (!open)
            return;
        std::string body;
        for (std::size_t i = 0; i < lines.size(); ++i) {
            if (i)
                body += '\n';
            body += lines[i];
        }
        while (!body.empty() && body.back() == '\n')
            body.pop_back();
        open->text = std::move(body);
        out.push_back(std::move(*open));
        open.reset();
        lines.clear();
    };
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        std::string_view line = text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
        if (end != std::string_view::npos && line.ends_with('\r'))
            line.remove_suffix(1);
        if (auto time = marker_time(line)) {
            close();
            open = PeerEntry { *time, {} };
        } else if (open) {
            lines.push_back(line);
        }
        if (end == std::string_view::npos)
            break;
        start = end + 1;
    }
    close();
    return out;
}

std::string clipboard_sync_file_text(const std::vector<PeerEntry>& entries, bool english)
{
    std::string out = english
        ? "# Orvane clipboard (this device)\n# Lines starting with ⟦ts=…⟧ are sync markers. The copied text follows each one.\n\n"
        : "# Orvane クリップボード（このデバイス）\n# ⟦ts=…⟧ の行は同期用の目印です。その下にコピー本文が並びます。\n\n";
    for (const auto& entry : entries) {
        out += fmt::format("{}{}{} {}\n", marker_open, entry.time_ms, marker_close, local_time_text(entry.time_ms));
        out += entry.text;
        if (!entry.text.ends_with('\n'))
            out += '\n';
        out += '\n';
    }
    return out;
}

void prune_clipboard_sync_folder(const fs::path& folder)
{
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(folder, ec)) {
        const auto& path = entry.path();
        if (path.extension() == ".txt" && !path.filename().string().starts_with(sync_file_prefix)) {
            std::error_code ignored;
            fs::remove(path, ignored);
        }
    }
}

SyncFiles::SyncFiles(std::optional<fs::path> data_dir, OwnWrites& own, SyncHooks hooks)
    : m_data_dir(std::move(data_dir))
    , m_own(own)
    , m_hooks(std::move(hooks))
{
}

std::optional<fs::path> SyncFiles::sync_dir() const
{
    if (!m_data_dir)
        return std::nullopt;
    return *m_data_dir / sync_folder_name;
}

std::string SyncFiles::device_id() const
{
    if (!m_data_dir)
        return "device";
    const fs::path file = *m_data_dir / device_id_file_name;
    if (auto text = base::read_text_file(file)) {
        auto id = trim_ascii_space(*text);
        if (!id.empty())
            return std::string(id);
    }
    auto host = m_hooks.env("COMPUTERNAME");
    if (!host)
        host = m_hooks.env("HOSTNAME");
    std::string id = new_device_id(host.value_or(""), m_hooks.now_ms());
    std::error_code ec;
    fs::create_directories(*m_data_dir, ec);
    (void)base::write_file_replacing(file, id);
    return id;
}

void SyncFiles::load_own_entries()
{
    if (m_loaded.exchange(true))
        return;
    auto dir = sync_dir();
    if (!dir)
        return;
    auto text = base::read_text_file(*dir / own_file_name());
    if (!text)
        return;
    auto entries = parse_clipboard_sync_text(*text);
    std::stable_sort(entries.begin(), entries.end(), [](const PeerEntry& a, const PeerEntry& b) { return a.time_ms > b.time_ms; });
    if (entries.size() > own_sync_limit)
        entries.resize(own_sync_limit);
    std::lock_guard lock(m_mutex);
    m_entries = std::move(entries);
}

void SyncFiles::update_own_file(std::uint64_t time_ms, const std::string& text)
{
    load_own_entries();
    {
        std::lock_guard lock(m_mutex);
        auto same = std::find_if(m_entries.begin(), m_entries.end(), [&](const PeerEntry& e) { return e.text == text; });
        if (same != m_entries.end())
            m_entries.erase(same);
        m_entries.insert(m_entries.begin(), PeerEntry { time_ms, text });
        if (m_entries.size() > own_sync_limit)
            m_entries.resize(own_sync_limit);
    }
    m_own.remember_handled_sync_key(text_entry_id(time_ms, text));
    auto dir = sync_dir();
    if (!dir)
        return;
    std::error_code ec;
    fs::create_directories(*dir, ec);
    if (ec)
        return;
    prune_clipboard_sync_folder(*dir);
    std::string file_text;
    {
        std::lock_guard lock(m_mutex);
        file_text = clipboard_sync_file_text(m_entries, m_hooks.english && m_hooks.english());
    }
    // Peers read this file whenever the sync engine brings it over, so it is
    // replaced whole, never seen half-written.
    auto written = base::write_file_replacing(*dir / own_file_name(), file_text);
    if (!written && m_hooks.log)
        m_hooks.log(fmt::format("[clipboard] sync file not written: {}", written.error()));
}

std::expected<void, std::string> SyncFiles::clear()
{
    auto dir = sync_dir();
    if (!dir)
        return std::unexpected(std::string(m_hooks.english && m_hooks.english() ? "Could not resolve the sync folder"
                                                                               : "同期フォルダを解決できません"));
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(*dir, ec)) {
        if (is_sync_text_file(entry.path())) {
            std::error_code ignored;
            fs::remove(entry.path(), ignored);
        }
    }
    {
        std::lock_guard lock(m_mutex);
        m_entries.clear();
    }
    m_loaded = true;
    return {};
}

std::vector<PeerEntry> SyncFiles::own_entries() const
{
    std::lock_guard lock(m_mutex);
    return m_entries;
}

}
