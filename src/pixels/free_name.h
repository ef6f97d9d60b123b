#pragma once

// The claim of a free file name. A name is never chosen by looking whether it
// is free: the finished file is renamed into place only when no entry of that
// name exists (an atomic test in the file system), and the next candidate is
// tried when one does, so two writers in one folder, in this process or
// another, never share a name and never replace a file.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace orvane::pixels {

// One candidate name (with its extension) and where it came from.
struct NameCandidate {
    std::string file_name;
    bool from_media = false;
    // A running-number name: once claimed, the caller may check it against
    // names kept elsewhere.
    bool running_number = false;
};
// Candidates in the order they are tried; none once they are used up.
using NameCandidates = std::function<std::optional<NameCandidate>()>;

// What the claimed file's permission bits are.
enum class FileAccess {
    none, // 0644 less the process's umask
    readable_by_all, // 0644 whatever the umask
};

struct ClaimOptions {
    // Names the hidden temporary file, "{prefix}" and eight lower-case hex
    // digits; it stays behind only when the process dies mid-write.
    std::string_view temporary_prefix;
    FileAccess access = FileAccess::none;
};

// The step a claim failed at, the path it worked on and the system's error
// number (0 when every candidate was taken).
enum class ClaimStep {
    none,
    create,
    write,
    flush,
    close,
    rename,
    no_free_name,
};
struct ClaimError {
    ClaimStep step = ClaimStep::none;
    std::filesystem::path path; // the folder for create and no_free_name, the temporary file or target otherwise
    int error_number = 0;
};
// "create a file in {folder}: {reason}", "write {temporary}: {reason}",
// "flush …", "close …", "rename to {target}: {reason}", "{folder}: no free file name".
std::string claim_error_text(const ClaimError& error);

// Whether `name` has the shape of a temporary file of a claim with `prefix`.
// Pure.
bool is_claim_temporary(std::string_view name, std::string_view prefix);

struct ClaimedName {
    std::filesystem::path path;
    NameCandidate candidate;
};

// Writes `bytes` to a hidden temporary file in `folder`, flushes it to disk and
// renames it to the first candidate that no entry of `folder` has, atomically
// (an existing file, folder or link is never replaced), then flushes the
// folder. On every failure the temporary file is removed and nothing new
// remains in the folder. Any thread; blocks on file work.
std::expected<ClaimedName, ClaimError> claim_free_name(const std::filesystem::path& folder,
    const NameCandidates& candidates, std::string_view bytes, const ClaimOptions& options);

}
