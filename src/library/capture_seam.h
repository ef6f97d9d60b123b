#pragma once

// The seam through which a writer of a new library image (the capture save,
// the dock, the editor) hands it to the full-text index and the thumbnail
// cache without knowing the library's insides.

#include "commands/state_registry.h"

#include <string>

namespace orvane::library {

// Indexes the saved image at `path` on a thread of its own and returns at
// once; the file must be closed for writing. Does nothing before the library
// is managed. Any thread.
void index_saved_file(const commands::StateRegistry& states, std::string path);

}
