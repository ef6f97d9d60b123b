#pragma once

// Where the scroll engine's diagnostic lines go: the diagnostic log and the
// standard error stream, each named per line. Tests collect both.

#include <fmt/format.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace orvane::scroll {

struct ScrollLog {
    // Empty: the line is dropped.
    std::function<void(std::string_view line)> diagnostic;
    std::function<void(std::string_view line)> error_stream;

    void to_log(std::string_view line) const
    {
        if (diagnostic)
            diagnostic(line);
    }
    void to_stderr(std::string_view line) const
    {
        if (error_stream)
            error_stream(line);
    }
    // The standard error stream first, as every line meant for both.
    void to_both(std::string_view line) const
    {
        to_stderr(line);
        to_log(line);
    }
};

// A value that may be absent as the lines show it: "Some(12)" or "None".
template<class Number> std::string shown_option(const std::optional<Number>& value)
{
    return value ? fmt::format("Some({})", *value) : std::string("None");
}

// The process's diagnostic log and standard error stream.
ScrollLog process_scroll_log();

}
