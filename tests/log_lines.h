#pragma once

// The lines of a captured log that hold a given text, in their order, and
// a log entry's message without its time stamp and process tag.

#include <string>
#include <string_view>
#include <vector>

namespace orvane::testing {

inline std::vector<std::string> lines_holding(const std::vector<std::string>& lines, std::string_view part)
{
    std::vector<std::string> out;
    for (const auto& line : lines)
        if (line.find(part) != std::string::npos)
            out.push_back(line);
    return out;
}

// "<time> pid=<id> <message>" gives the message; the time may be one or two
// words (the diagnostic log's milliseconds, the others' local time).
inline std::string log_message(std::string_view line)
{
    auto tag = line.find(" pid=");
    if (tag == std::string_view::npos)
        return std::string(line);
    auto end = line.find(' ', tag + 1);
    return end == std::string_view::npos ? std::string() : std::string(line.substr(end + 1));
}

}
