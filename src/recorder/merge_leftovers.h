#pragma once

// What a crash in the middle of a microphone merge leaves in a save folder,
// put right at the next start. The merge writes "{stem}.merging", renames
// the recording "{stem}.mp4" to "{stem}.premerge" and the merged file to the
// recording's name; a crash between the two renames leaves nothing under
// the recording's own name. Blocking file and media work on the calling
// thread.

#include <filesystem>
#include <vector>

namespace orvane::recorder {

namespace fs = std::filesystem;

// For every "{stem}.premerge" in `save_folder` with no "{stem}.mp4" beside
// it: the merged "{stem}.merging" becomes the recording when it plays and is
// not shorter than the unmerged file, else the ".premerge" is renamed back;
// the other file goes. Beside a "{stem}.mp4" the merge had finished and both
// leftovers go. Nothing is ever renamed over an existing file. The
// recordings put back under their names.
std::vector<fs::path> restore_interrupted_merges(const fs::path& save_folder);

}
