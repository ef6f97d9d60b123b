#pragma once

// The lines of a captured log that hold a given text, in their order.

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

}
