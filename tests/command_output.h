#pragma once

// What a shell command prints, for tests that read a tool's answer
// (ffprobe's JSON, ffmpeg's raw frames).

#include <cstdio>
#include <string>

namespace orvane::testing {

// Everything `command` writes to its standard output; empty when it cannot start.
inline std::string command_output(const std::string& command)
{
    std::string out;
    std::FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe)
        return out;
    char buffer[65536];
    while (std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe))
        out.append(buffer, n);
    ::pclose(pipe);
    return out;
}

}
