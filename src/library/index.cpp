#include "library/index.h"

#include "base/logs.h"
#include "base/pixel_budget.h"
#include "base/text_cleanup.h"
#include "decode/face.h"
#include "json/text.h"
#include "pixels/pixel_limit.h"
#include "platform/os_error.h"
#include "settings/face.h"

#include <fmt/format.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace orvane::library {

namespace {

    struct Statement {
        sqlite3_stmt* handle = nullptr;
        ~Statement() { sqlite3_finalize(handle); }
    };

    std::size_t char_count(std::string_view text)
    {
        std::size_t count = 0;
        for (std::size_t at = 0; at < text.size(); ++count)
            at += json::decode_utf8(text.substr(at)).length;
        return count;
    }

    // A file's bytes, read whole into a mapping of their own, which goes
    // back to the system with them. From the allocator, a capture under its
    // large-block threshold (most screens' PNGs) stayed in the arena of the
    // index thread that read it, each of the threads keeping its largest.
    class FileBytes {
    public:
        FileBytes() = default;
        FileBytes(FileBytes&& other) noexcept
            : m_data(std::exchange(other.m_data, nullptr))
            , m_size(std::exchange(other.m_size, 0))
            , m_mapped(std::exchange(other.m_mapped, 0))
        {
        }
        FileBytes& operator=(FileBytes&&) = delete;
        ~FileBytes()
        {
            if (m_data)
                ::munmap(m_data, m_mapped);
        }

        static std::expected<FileBytes, std::string> read(const std::string& path)
        {
            const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
            if (fd < 0)
                return std::unexpected(platform::os_message(errno));
            auto bytes = read_from(fd);
            ::close(fd);
            return bytes;
        }

        std::span<const std::uint8_t> span() const { return { m_data, m_size }; }

    private:
        static std::expected<FileBytes, std::string> read_from(int fd)
        {
            struct stat info {};
            if (::fstat(fd, &info) != 0)
                return std::unexpected(platform::os_message(errno));
            FileBytes bytes;
            if (info.st_size <= 0)
                return bytes;
            bytes.m_mapped = std::size_t(info.st_size);
            void* data = ::mmap(nullptr, bytes.m_mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
            if (data == MAP_FAILED)
                return std::unexpected(platform::os_message(errno));
            bytes.m_data = static_cast<std::uint8_t*>(data);
            while (bytes.m_size < bytes.m_mapped) {
                const ssize_t got = ::read(fd, bytes.m_data + bytes.m_size, bytes.m_mapped - bytes.m_size);
                if (got < 0 && errno == EINTR)
                    continue;
                if (got < 0)
                    return std::unexpected(std::string("read failed: ") + platform::os_message(errno));
                if (got == 0)
                    break;
                bytes.m_size += std::size_t(got);
            }
            return bytes;
        }

        std::uint8_t* m_data = nullptr;
        std::size_t m_size = 0;
        std::size_t m_mapped = 0;
    };

    std::expected<void, std::string> exec(sqlite3* db, const char* sql)
    {
        char* message = nullptr;
        if (sqlite3_exec(db, sql, nullptr, nullptr, &message) != SQLITE_OK) {
            std::string text = message ? message : sqlite3_errmsg(db);
            sqlite3_free(message);
            return std::unexpected(text);
        }
        return {};
    }

    std::expected<void, std::string> run_with_path(sqlite3* db, const char* sql, const std::string& path,
        const std::string* text = nullptr)
    {
        Statement statement;
        if (sqlite3_prepare_v2(db, sql, -1, &statement.handle, nullptr) != SQLITE_OK)
            return std::unexpected(std::string(sqlite3_errmsg(db)));
        sqlite3_bind_text(statement.handle, 1, path.data(), int(path.size()), SQLITE_TRANSIENT);
        if (text)
            sqlite3_bind_text(statement.handle, 2, text->data(), int(text->size()), SQLITE_TRANSIENT);
        if (sqlite3_step(statement.handle) != SQLITE_DONE)
            return std::unexpected(std::string(sqlite3_errmsg(db)));
        return {};
    }

    constexpr int max_recognition_attempts = 3;

    // What tells one version of a file from the next: a changed file is
    // looked at again even when an earlier version was refused.
    struct FileStamp {
        std::int64_t size = 0;
        std::int64_t modified_ns = 0;
    };

    std::optional<FileStamp> stamp_of(const std::string& path)
    {
        struct stat info {};
        if (::stat(path.c_str(), &info) != 0)
            return std::nullopt;
        return FileStamp { std::int64_t(info.st_size),
            std::int64_t(info.st_mtim.tv_sec) * 1'000'000'000 + info.st_mtim.tv_nsec };
    }

    // What the recognition of a picture holds per pixel while a worker
    // reads it: the decode and its RGBA copy, the ink picture made from
    // them, and the engine's own grey and thresholded copies.
    constexpr std::uint64_t recognition_bytes_per_pixel = 12;

    // Why the image must not be read at all: larger than a decode may hold,
    // a header that declares more pixels than the decoders' limit (some
    // header readers refuse such a size themselves), or a picture whose
    // recognition would take more than the whole pixel budget. A header that
    // cannot be read otherwise is the recogniser's to report.
    std::optional<std::string> refusal_of(const std::string& path, const FileStamp& stamp)
    {
        if (std::uint64_t(stamp.size) > decode::k_image_allowance_bytes)
            return std::string(decode::k_memory_limit_text);
        auto size = decode::image_dimensions(path);
        if (!size)
            return decode::is_size_refusal(size.error()) ? std::optional(size.error()) : std::nullopt;
        if (auto within = pixels::check_pixel_limit(size->width, size->height); !within)
            return within.error();
        if (std::uint64_t(size->width) * size->height * recognition_bytes_per_pixel > base::pixel_budget().total_bytes())
            return base::picture_too_large_text(size->width, size->height, nullptr);
        return std::nullopt;
    }

    // The picture's share of the pixel budget for its recognition, waited
    // for in short steps so that a stopping index never waits long; none
    // when the index stops or the budget stays taken for the whole wait.
    std::optional<base::PixelReservation> recognition_share(
        const std::string& path, const StopRequested& stop_requested)
    {
        auto size = decode::image_dimensions(path);
        if (!size)
            return base::PixelReservation {};
        const std::uint64_t bytes = std::uint64_t(size->width) * size->height * recognition_bytes_per_pixel;
        constexpr auto step = std::chrono::milliseconds(200);
        for (auto waited = std::chrono::milliseconds(0); waited < base::k_picture_wait; waited += step) {
            if (auto share = base::pixel_budget().reserve(bytes, step))
                return std::move(*share);
            else if (share.error() == base::PixelRefusal::beyond_budget)
                return std::nullopt;
            if (stop_requested && stop_requested())
                return std::nullopt;
        }
        return std::nullopt;
    }

}

std::string like_pattern(std::string_view text)
{
    std::string out = "%";
    for (char c : text) {
        if (c == '\\' || c == '%' || c == '_')
            out.push_back('\\');
        out.push_back(c);
    }
    out.push_back('%');
    return out;
}

std::string fts_phrase(std::string_view text)
{
    std::string out = "\"";
    for (char c : text) {
        if (c == '"')
            out.push_back('"');
        out.push_back(c);
    }
    out.push_back('"');
    return out;
}

namespace {

    bool word_char(char c) { return c != ' ' && c != '"' && c != '.' && c != '-'; }

    // The places of the "." and "-" that stand between two characters of a word.
    std::vector<std::size_t> inner_marks(std::string_view text)
    {
        std::vector<std::size_t> marks;
        for (std::size_t at = 1; at + 1 < text.size(); ++at)
            if ((text[at] == '.' || text[at] == '-') && word_char(text[at - 1]) && word_char(text[at + 1]))
                marks.push_back(at);
        return marks;
    }

    std::string spaced_after(std::string_view text, const std::vector<std::size_t>& marks, unsigned chosen)
    {
        std::string out;
        std::size_t next = 0;
        for (std::size_t at = 0; at < text.size(); ++at) {
            out.push_back(text[at]);
            if (next < marks.size() && marks[next] == at)
                if (chosen & (1u << next++))
                    out.push_back(' ');
        }
        return out;
    }

}

std::string fts_query(std::string_view text)
{
    const auto marks = inner_marks(text);
    if (marks.empty())
        return fts_phrase(text);
    constexpr std::size_t every_pick_up_to = 4;
    std::vector<unsigned> picks;
    if (marks.size() <= every_pick_up_to) {
        for (unsigned chosen = 0; chosen < (1u << marks.size()); ++chosen)
            picks.push_back(chosen);
    } else {
        picks = { 0u, ~0u };
    }
    std::string out;
    for (auto chosen : picks)
        out += (out.empty() ? "" : " OR ") + fts_phrase(spaced_after(text, marks, chosen));
    return out;
}

CaptureIndex::CaptureIndex(Recognizer& recognizer)
    : m_recognizer(recognizer)
{
}

CaptureIndex::~CaptureIndex()
{
    std::lock_guard lock(m_mutex);
    sqlite3_close_v2(m_db);
}

bool CaptureIndex::is_open() const
{
    std::lock_guard lock(m_mutex);
    return m_db != nullptr;
}

std::expected<void, std::string> CaptureIndex::open(const std::filesystem::path& folder)
{
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    auto file = folder / "index.db";
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX, nullptr)
        != SQLITE_OK) {
        std::string text = db ? sqlite3_errmsg(db) : "out of memory";
        sqlite3_close_v2(db);
        return std::unexpected(text);
    }
    sqlite3_busy_timeout(db, 5000);
    if (auto made = exec(db,
            "PRAGMA journal_mode=WAL;"
            "CREATE VIRTUAL TABLE IF NOT EXISTS captures_fts USING fts5(path UNINDEXED, ocr_text, tokenize='trigram');"
            "CREATE TABLE IF NOT EXISTS refused_files (path TEXT PRIMARY KEY, size INTEGER NOT NULL,"
            " modified_ns INTEGER NOT NULL, reason TEXT NOT NULL);");
        !made) {
        sqlite3_close_v2(db);
        return made;
    }
    {
        std::lock_guard lock(m_mutex);
        sqlite3_close_v2(m_db);
        m_db = db;
    }
    base::stderr_line(fmt::format("[index] FTS5 index ready ({})", file.string()));
    return {};
}

std::expected<void, std::string> CaptureIndex::replace_row(const std::string& path, const std::string& text)
{
    std::lock_guard lock(m_mutex);
    if (!m_db)
        return std::unexpected(std::string("index db not initialized"));
    if (auto begun = exec(m_db, "BEGIN IMMEDIATE"); !begun)
        return begun;
    auto done = run_with_path(m_db, "DELETE FROM captures_fts WHERE path = ?1", path);
    if (done)
        done = run_with_path(m_db, "DELETE FROM refused_files WHERE path = ?1", path);
    if (done)
        done = run_with_path(m_db, "INSERT INTO captures_fts (path, ocr_text) VALUES (?1, ?2)", path, &text);
    if (done)
        done = exec(m_db, "COMMIT");
    if (!done)
        exec(m_db, "ROLLBACK");
    return done;
}

void CaptureIndex::record_refusal(const std::string& path, std::int64_t size, std::int64_t modified_ns,
    const std::string& reason)
{
    std::lock_guard lock(m_mutex);
    if (!m_db)
        return;
    Statement statement;
    if (sqlite3_prepare_v2(m_db,
            "INSERT OR REPLACE INTO refused_files (path, size, modified_ns, reason) VALUES (?1, ?2, ?3, ?4)", -1,
            &statement.handle, nullptr)
        != SQLITE_OK)
        return;
    sqlite3_bind_text(statement.handle, 1, path.data(), int(path.size()), SQLITE_TRANSIENT);
    sqlite3_bind_int64(statement.handle, 2, size);
    sqlite3_bind_int64(statement.handle, 3, modified_ns);
    sqlite3_bind_text(statement.handle, 4, reason.data(), int(reason.size()), SQLITE_TRANSIENT);
    if (sqlite3_step(statement.handle) != SQLITE_DONE)
        base::stderr_line(fmt::format("[index] refusal not recorded for {}: {}", path, sqlite3_errmsg(m_db)));
}

bool CaptureIndex::is_refused(const std::string& path, std::int64_t size, std::int64_t modified_ns)
{
    std::lock_guard lock(m_mutex);
    if (!m_db)
        return false;
    Statement statement;
    if (sqlite3_prepare_v2(m_db, "SELECT 1 FROM refused_files WHERE path = ?1 AND size = ?2 AND modified_ns = ?3", -1,
            &statement.handle, nullptr)
        != SQLITE_OK)
        return false;
    sqlite3_bind_text(statement.handle, 1, path.data(), int(path.size()), SQLITE_TRANSIENT);
    sqlite3_bind_int64(statement.handle, 2, size);
    sqlite3_bind_int64(statement.handle, 3, modified_ns);
    return sqlite3_step(statement.handle) == SQLITE_ROW;
}

void CaptureIndex::upsert(const std::string& path, const StopRequested& stop_requested)
{
    if (auto stamp = stamp_of(path)) {
        if (auto refusal = refusal_of(path, *stamp)) {
            base::stderr_line(fmt::format("[index] {}: not indexed: {}", path, *refusal));
            record_refusal(path, stamp->size, stamp->modified_ns, *refusal);
            return;
        }
    }
    auto share = recognition_share(path, stop_requested);
    if (!share) {
        if (stop_requested && stop_requested())
            return;
        base::stderr_line(fmt::format("[ocr] {}: other pictures held the memory for the whole wait", path));
        std::lock_guard lock(m_failures_mutex);
        ++m_failures[path];
        return;
    }
    auto bytes = FileBytes::read(path);
    std::expected<std::string, std::string> text
        = bytes ? m_recognizer.recognize(bytes->span(), stop_requested) : std::unexpected(bytes.error());
    share->reset();
    if (!text) {
        // Stopped, not failed: the file is no worse for the next start.
        if (stop_requested && stop_requested())
            return;
        // The decode refused the size the file declares, which its header
        // alone did not show (beyond the allowance within the pixel limit):
        // refused as it is, like a header over the limit.
        if (auto stamp = stamp_of(path); stamp && decode::is_size_refusal(text.error())) {
            base::stderr_line(fmt::format("[index] {}: not indexed: {}", path, text.error()));
            record_refusal(path, stamp->size, stamp->modified_ns, text.error());
            return;
        }
        base::stderr_line(fmt::format("[ocr] {}: {}", path, text.error()));
        std::lock_guard lock(m_failures_mutex);
        ++m_failures[path];
        return;
    }
    // Identifiers are mended while the lines still stand apart.
    auto normalised = base::repair_sentence_ending(base::collapse_whitespace(base::repair_identifiers(*text)));
    base::stderr_line(fmt::format("[index] {} -> {} chars",
        settings::path_text(std::filesystem::path(path).filename()), char_count(normalised)));
    if (auto replaced = replace_row(path, normalised); !replaced) {
        base::stderr_line(fmt::format("[index] upsert failed for {}: {}", path, replaced.error()));
        return;
    }
    std::lock_guard lock(m_failures_mutex);
    m_failures.erase(path);
}

void CaptureIndex::forget(const std::string& path)
{
    std::lock_guard lock(m_mutex);
    if (!m_db)
        return;
    (void)run_with_path(m_db, "DELETE FROM captures_fts WHERE path = ?1", path);
    (void)run_with_path(m_db, "DELETE FROM refused_files WHERE path = ?1", path);
}

bool CaptureIndex::has_row(const std::string& path)
{
    std::lock_guard lock(m_mutex);
    if (!m_db)
        return false;
    Statement statement;
    if (sqlite3_prepare_v2(m_db, "SELECT 1 FROM captures_fts WHERE path = ?1 LIMIT 1", -1, &statement.handle, nullptr)
        != SQLITE_OK)
        return false;
    sqlite3_bind_text(statement.handle, 1, path.data(), int(path.size()), SQLITE_TRANSIENT);
    return sqlite3_step(statement.handle) == SQLITE_ROW;
}

std::size_t CaptureIndex::backfill(const std::filesystem::path& folder, const IndexAll& index_all)
{
    if (m_backfilling.exchange(true))
        return 0;
    std::vector<std::string> waiting;
    std::error_code ec;
    std::filesystem::directory_iterator it(folder, ec);
    if (!ec) {
        for (; it != std::filesystem::directory_iterator(); it.increment(ec)) {
            if (ec)
                break;
            // A link out of the save folder is not the library's to read.
            if (!settings::is_image_path(it->path()) || !settings::is_capture_path(it->path())
                || !settings::stays_within(*it, folder))
                continue;
            auto key = settings::path_text(it->path());
            if (has_row(key))
                continue;
            // A refused file stays refused until it changes: a start never
            // reads it again.
            if (auto stamp = stamp_of(key); stamp && is_refused(key, stamp->size, stamp->modified_ns))
                continue;
            {
                std::lock_guard lock(m_failures_mutex);
                if (auto failed = m_failures.find(key);
                    failed != m_failures.end() && failed->second >= max_recognition_attempts)
                    continue;
            }
            waiting.push_back(std::move(key));
        }
    }
    if (index_all) {
        index_all(waiting);
    } else {
        for (const auto& path : waiting)
            upsert(path);
    }
    // What was indexed, not what was tried: a failed read or recognition
    // writes no row.
    const auto count = std::size_t(std::ranges::count_if(waiting, [this](const std::string& path) { return has_row(path); }));
    if (count > 0)
        base::stderr_line(fmt::format("[index] backfill complete: {} newly indexed", count));
    m_backfilling.store(false);
    return count;
}

std::expected<std::vector<std::string>, std::string> CaptureIndex::search_text(std::string_view text_query)
{
    std::lock_guard lock(m_mutex);
    if (!m_db)
        return std::unexpected(std::string("index db not initialized"));
    bool short_query = char_count(text_query) <= 2;
    std::string bound = short_query ? like_pattern(text_query) : fts_query(text_query);
    const char* sql = short_query ? "SELECT path FROM captures_fts WHERE ocr_text LIKE ?1 ESCAPE '\\'"
                                  : "SELECT path FROM captures_fts WHERE captures_fts MATCH ?1 ORDER BY rank";
    Statement statement;
    if (sqlite3_prepare_v2(m_db, sql, -1, &statement.handle, nullptr) != SQLITE_OK)
        return std::unexpected(std::string(sqlite3_errmsg(m_db)));
    if (sqlite3_bind_text(statement.handle, 1, bound.data(), int(bound.size()), SQLITE_TRANSIENT) != SQLITE_OK)
        return std::unexpected(std::string(sqlite3_errmsg(m_db)));
    std::vector<std::string> paths;
    while (sqlite3_step(statement.handle) == SQLITE_ROW) {
        auto* text = sqlite3_column_text(statement.handle, 0);
        if (!text)
            continue;
        paths.emplace_back(reinterpret_cast<const char*>(text), std::size_t(sqlite3_column_bytes(statement.handle, 0)));
    }
    return paths;
}

}
