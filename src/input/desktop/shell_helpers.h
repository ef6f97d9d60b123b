#pragma once

// The file-manager helpers behind the pages' open, reveal and properties
// buttons. A path a page hands in is checked before anything is started: it
// must be an absolute path to an existing file or folder the pages may name
// (the library's folders, the documents folder, or what the user handed over
// under the token the page brings back), and a file the desktop would run as
// a program (an executable, a script, a desktop entry) is never opened. A
// path beginning with "-" is refused outright, so it can never read as an
// option.
//
// Any thread; each call returns once the request was handed to the file
// manager (at most its bus bound), never waiting for the started program.

#include "platform/file_manager.h"

#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvane::input {

namespace fs = std::filesystem;

// What the helpers are given by the module.
// Where the pages may point and the folders the helpers open, read at each
// call; any thread.
class HelperFolders {
public:
    virtual ~HelperFolders() = default;
    // Whether a page may name `path` (absolute, normalised), handed over
    // under `token` or not; the refusal's text otherwise.
    virtual std::expected<void, std::string> admit(const fs::path& path, const std::optional<std::string>& token) = 0;
    // The active save folder, or the reason it cannot be found.
    virtual std::expected<fs::path, std::string> active_save_dir() = 0;
    // Candidates for the licence notices file, in order.
    virtual std::vector<fs::path> notices_candidates() = 0;
    // The UI language flag, for the helpers' own messages.
    virtual bool english() = 0;
};

struct ShellHelperSeams {
    platform::FileManager& file_manager;
    std::shared_ptr<HelperFolders> folders; // required
};

// How a page's path is used: opened with its application (a program is
// refused), or only shown in the file manager (it need not exist).
enum class PathUse { none, open, show, show_existing };

// The checked, absolute form of `text`, or the refusal's text.
std::expected<fs::path, std::string> check_page_path(std::string_view text, const std::optional<std::string>& token,
    PathUse use, HelperFolders& folders, platform::FileManager& file_manager);

class ShellHelpers {
public:
    explicit ShellHelpers(ShellHelperSeams seams);

    // Creates the active save folder when it is missing and shows it.
    std::expected<void, std::string> open_save_folder();
    // `token`: the hand-over the path came with, if any.
    // Fails with "no parent directory" for an empty path or a root.
    std::expected<void, std::string> reveal_in_folder(std::string_view path, const std::optional<std::string>& token = {});
    // A missing file fails with "ShellExecute failed (2)".
    std::expected<void, std::string> open_path_default(std::string_view path, const std::optional<std::string>& token = {});
    // A missing file fails with "ファイルが見つかりません" in both languages.
    std::expected<void, std::string> show_file_properties(
        std::string_view path, const std::optional<std::string>& token = {});
    // Opens the first notices file found; fails in the UI language when none is.
    std::expected<void, std::string> open_third_party_notices();

private:
    ShellHelperSeams m_seams;
};

}
