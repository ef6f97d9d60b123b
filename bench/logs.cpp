// Cost of one log entry (size query, open, write, close) and of one panic
// entry (throw-site stack, symbolisation, write).

#include "base/logs.h"
#include "base/panic.h"
#include "platform/clock.h"

#include <benchmark/benchmark.h>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <unistd.h>

namespace {

struct BenchLogs {
    BenchLogs()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "orvane-bench-XXXXXX").string();
        folder = ::mkdtemp(pattern.data()) ? pattern : std::string();
        previous = orvane::base::set_process_log_writer(
            std::make_shared<orvane::base::LogWriter>(folder, orvane::platform::system_clock()));
    }
    ~BenchLogs()
    {
        orvane::base::set_process_log_writer(previous);
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }
    std::filesystem::path folder;
    std::shared_ptr<orvane::base::LogWriter> previous;
};

void geom_log_entry(benchmark::State& state)
{
    BenchLogs logs;
    for (auto _ : state)
        orvane::base::geom_log("[bench] a typical diagnostic line with a few words and a number 12345");
}
BENCHMARK(geom_log_entry);

void temp_log_entry(benchmark::State& state)
{
    BenchLogs logs;
    for (auto _ : state)
        orvane::base::append_temp_log(
            orvane::base::frontend_log_file, "v2.0.5 [main] window-error: something broke");
}
BENCHMARK(temp_log_entry);

[[gnu::noinline]] void fail()
{
    throw std::runtime_error("bench failure");
}

void caught_panic_entry(benchmark::State& state)
{
    BenchLogs logs;
    // The report on stderr is part of the cost but not wanted on the terminal.
    int saved_stderr = ::dup(STDERR_FILENO);
    std::FILE* null = std::fopen("/dev/null", "w");
    ::dup2(::fileno(null), STDERR_FILENO);
    for (auto _ : state) {
        try {
            fail();
        } catch (...) {
            orvane::base::log_caught_panic();
        }
    }
    ::dup2(saved_stderr, STDERR_FILENO);
    std::fclose(null);
}
BENCHMARK(caught_panic_entry)->Unit(benchmark::kMillisecond);

}

BENCHMARK_MAIN();
