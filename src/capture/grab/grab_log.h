#pragma once

// Where the grab code writes its diagnostic lines: texts beginning
// "[capture-engine]" and "[dxgi]" to the diagnostic log, a few others to
// standard error. Tests hand in their own sinks to read the lines.

#include <functional>
#include <string_view>

namespace orvane::capture {

struct GrabLog {
    std::function<void(std::string_view)> geom;
    std::function<void(std::string_view)> stderr_line;

    // The diagnostic log of the process and the process's standard error.
    static GrabLog process();
    void to_geom(std::string_view line) const;
    void to_stderr(std::string_view line) const;
};

}
