// The shell's two figures, each the median of several runs of the shell host
// (built beside this program):
//   - the round trip of a no-op command, page -> back end -> page, in WebKitGTK;
//   - the time from process start to the main window's first painted frame.
// Needs a display: run it as `scripts/with-display build/bench_shell_figures`.

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

extern char** environ;

namespace {

struct Line {
    std::string text;
    double elapsed_ms = 0; // from just before the spawn to the line's arrival
};

// Starts `program` with `args` and returns its first output line.
std::optional<Line> first_line_of(std::string const& program, std::vector<std::string> const& args)
{
    int pipe_fds[2];
    if (pipe(pipe_fds) != 0)
        return std::nullopt;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, pipe_fds[0]);
    std::vector<char*> argv { const_cast<char*>(program.c_str()) };
    for (auto const& arg : args)
        argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);

    auto const start = std::chrono::steady_clock::now();
    pid_t pid = 0;
    int const spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(pipe_fds[1]);
    if (spawned != 0) {
        close(pipe_fds[0]);
        return std::nullopt;
    }
    Line line;
    char c = 0;
    while (read(pipe_fds[0], &c, 1) == 1 && c != '\n')
        line.text.push_back(c);
    line.elapsed_ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    close(pipe_fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || line.text.empty())
        return std::nullopt;
    return line;
}

double median(std::vector<double> values)
{
    std::ranges::sort(values);
    return values[values.size() / 2];
}

}

int main(int, char** argv)
{
    if (!std::getenv("DISPLAY")) {
        std::fprintf(stderr, "bench_shell_figures: no display; run it under scripts/with-display\n");
        return 1;
    }
    auto const host = (std::filesystem::path(argv[0]).parent_path() / "shell_host").string();
    int const runs = 7;
    int const calls = 1000;

    std::vector<double> round_trips;
    for (int i = 0; i < runs; ++i) {
        auto line = first_line_of(host, { "--roundtrip", std::to_string(calls) });
        if (!line) {
            std::fprintf(stderr, "bench_shell_figures: the round-trip run failed\n");
            return 1;
        }
        round_trips.push_back(std::stod(line->text));
    }

    std::vector<double> first_paints;
    for (int i = 0; i < runs; ++i) {
        auto line = first_line_of(host, { "--first-paint" });
        if (!line) {
            std::fprintf(stderr, "bench_shell_figures: the first-paint run failed\n");
            return 1;
        }
        first_paints.push_back(line->elapsed_ms);
    }

    std::printf("no-op command round trip, page -> back end -> page: median %.3f ms (%d runs of %d calls, batch means)\n",
        median(round_trips), runs, calls);
    std::printf("process start to the main window's first paint: median %.1f ms (%d runs)\n", median(first_paints),
        runs);
    return 0;
}
