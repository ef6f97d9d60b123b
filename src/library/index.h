#pragma once

// The full-text index: the recognised text of each image, keyed by its path,
// in one SQLite database with an FTS5 table on the trigram tokenizer, so any
// substring of three or more characters is found. One connection behind one
// lock; the lock is held only around statements, never while an image is
// read or recognised. Index failures never reach a page: they are written to
// standard error as "[index] " / "[ocr] " lines. Beside the text, the files
// refused as too large to read, so that no later start reads them again.

#include "library/recognizer.h"

#include <sqlite3.h>

#include <atomic>
#include <expected>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace orvane::library {

class CaptureIndex {
public:
    // `recognizer` must outlive the index.
    explicit CaptureIndex(Recognizer& recognizer);
    ~CaptureIndex();
    CaptureIndex(const CaptureIndex&) = delete;
    CaptureIndex& operator=(const CaptureIndex&) = delete;

    // Opens or creates `index.db` in `folder` (created first) with its table;
    // a connection already held is replaced. Fails with SQLite's text.
    std::expected<void, std::string> open(const std::filesystem::path& folder);
    bool is_open() const;

    // Recognises the image at `path` and replaces its row in one transaction,
    // so a failure keeps the previous row. A failed read or recognition writes
    // no row: the next backfill tries again (at most three times per process).
    // A file larger than a decode may hold, whose header declares more
    // pixels than the decoders' limit, or whose recognition would take more
    // than the whole pixel budget (base/pixel_budget.h), is neither read nor
    // recognised: the
    // refusal is recorded with the file's size and modification time, and no
    // backfill, in this process or a later one, tries that file again until
    // it changes. Any other picture waits for its share of the budget
    // before it is read (a wait that runs out counts as a failed try).
    // `stop_requested` ends the wait or the recognition early, leaving the
    // previous row as it was.
    void upsert(const std::string& path, const StopRequested& stop_requested = {});
    // Nothing more waits to be indexed for now: the recogniser may let go
    // of what it keeps for the next file.
    void rest() { m_recognizer.rest(); }
    // Deletes the rows of that exact path; failures are ignored.
    void forget(const std::string& path);
    // Upserts the paths given and returns when they are done (or will not be).
    using IndexAll = std::function<void(std::vector<std::string>)>;
    // Indexes the images directly in `folder` that have no row yet and no
    // refusal of the file as it is now, through `index_all` (upsert one after
    // another on this thread when empty). Only one pass runs at a time; a
    // call during a pass returns at once. Returns the number newly indexed,
    // those that failed left out (0 for a dropped call).
    std::size_t backfill(const std::filesystem::path& folder, const IndexAll& index_all = {});

    // Paths whose text contains `text_query` (already normalised, not
    // empty): a literal LIKE for one or two characters, an FTS5 phrase ranked
    // by relevance for more. Fails when there is no connection or the
    // statement cannot be prepared; an error while stepping keeps the rows
    // read so far.
    std::expected<std::vector<std::string>, std::string> search_text(std::string_view text_query);

    bool has_row(const std::string& path);

private:
    void record_refusal(const std::string& path, std::int64_t size, std::int64_t modified_ns, const std::string& reason);
    bool is_refused(const std::string& path, std::int64_t size, std::int64_t modified_ns);
    std::expected<void, std::string> replace_row(const std::string& path, const std::string& text);

    Recognizer& m_recognizer;
    mutable std::mutex m_mutex; // the index lock: the connection and every statement
    sqlite3* m_db = nullptr;
    std::atomic<bool> m_backfilling { false };
    std::mutex m_failures_mutex;
    std::map<std::string, int> m_failures;
};

// The pattern of the short search: backslash, percent and underscore
// escaped with a backslash, enclosed in percent signs.
std::string like_pattern(std::string_view text);
// The query as one FTS5 phrase: double quotes doubled, enclosed in quotes.
std::string fts_phrase(std::string_view text);
// The full-text query for `text`: its phrase, and where it holds an
// identifier ("sync.json", "known-issues.md") also the phrases with a space
// after some of the "." and "-" inside its words, as the engine reads a
// small file name at times ("sync. json"), joined by OR; at most 16 phrases
// (past four such marks: none and every one spaced).
std::string fts_query(std::string_view text);

}
