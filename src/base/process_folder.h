#pragma once

// A folder of this process inside the per-user temporary folder,
// "<prefix><pid>": every instance of a user shares the temporary folder and
// numbers what it writes there from 1 (dock cards, drag icons), so each keeps
// its files in a folder of its own rather than writing over another's. The
// folder goes with its owner: removed when the owner is destroyed at exit,
// and those of processes that no longer run (killed, crashed) are swept at
// the next start. Thread-safe.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace orvane::base {

class ProcessFolder {
public:
    using Temporary = std::function<std::expected<std::filesystem::path, std::string>()>;

    // `temporary`: the per-user temporary folder, asked at the first use.
    ProcessFolder(Temporary temporary, std::string prefix, std::uint32_t pid);
    // Removes the folder with everything in it, when this made it.
    ~ProcessFolder();
    ProcessFolder(const ProcessFolder&) = delete;
    ProcessFolder& operator=(const ProcessFolder&) = delete;

    // The folder, made (owner-only) at the first call. Fails with the
    // temporary folder's text or "<folder>: <reason>".
    std::expected<std::filesystem::path, std::string> path();

    // Removes from `temporary` every "<prefix><pid>" folder whose process
    // `alive` denies, with what it holds; a link, a file or a name with
    // anything but digits after the prefix is left alone. A restart keeps
    // its process id, so the new image takes its old folder over. Answers
    // how many went. Touches the disk: not on the main thread at run time.
    static std::size_t sweep(const std::filesystem::path& temporary, std::string_view prefix,
        const std::function<bool(std::uint32_t pid)>& alive);

private:
    Temporary m_temporary;
    std::string m_name;
    std::mutex m_mutex;
    std::optional<std::filesystem::path> m_made;
};

// The process id in `name` when it reads "<prefix><digits>"; none otherwise.
std::optional<std::uint32_t> process_of_folder(std::string_view name, std::string_view prefix);

}
