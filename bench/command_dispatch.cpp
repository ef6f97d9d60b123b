// Cost of one command call through the dispatcher: name lookup, payload parse
// and argument decoding, the body (a no-op here) and reply encoding, for a
// small payload and one carrying 1 MB of text.

#include "commands/command_table.generated.h"
#include "commands/dispatcher.h"
#include "commands/state_registry.h"

#include <benchmark/benchmark.h>

using namespace orvane::commands;

namespace {

Bodies no_op_bodies()
{
    Bodies bodies;
    bodies.get_library_rev = []() -> Result<std::uint64_t> { return 7; };
    bodies.log_diag = [](LogDiagArgs&&) -> Result<void> { return {}; };
    bodies.greet = [](GreetArgs&& a) -> Result<std::string> { return std::move(a.name); };
    bodies.save_edited_image = [](SaveEditedImageArgs&& a) -> Result<std::string> { return a.overwrite_path.value_or(""); };
    bodies.show_dock = [](ShowDockArgs&&) -> Result<void> { return {}; };
    return bodies;
}

void run(benchmark::State& state, const char* name, std::string payload)
{
    StateRegistry states;
    Dispatcher dispatcher(no_op_bodies(), { .states = &states, .worker_threads = 1 });
    std::size_t reply_bytes = 0;
    for (auto _ : state) {
        dispatcher.dispatch({ name, payload, PayloadForm::json, "main", "" }, [&](Reply reply) {
            reply_bytes = reply.text.size();
            benchmark::DoNotOptimize(reply);
        });
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * (payload.size() + reply_bytes)));
}

std::string megabyte_text() { return std::string(1 << 20, 'a'); }

}

BENCHMARK_CAPTURE(run, get_library_rev_no_args, "get_library_rev", "{}");
BENCHMARK_CAPTURE(run, not_found, "no_such_command", "{}");
BENCHMARK_CAPTURE(run, show_dock_small, "show_dock", R"({"width":300,"height":120.5,"x":10,"y":20})");
BENCHMARK_CAPTURE(run, save_edited_image_small, "save_edited_image",
    R"({"base64Png":"iVBORw0KGgo=","overwritePath":"/tmp/a.png","asCopy":false,"dedupeIfExists":true})");
BENCHMARK_CAPTURE(run, log_diag_small, "log_diag", R"({"message":"overlay shown"})");
BENCHMARK_CAPTURE(run, log_diag_1mb, "log_diag", R"({"message":")" + megabyte_text() + R"("})");
// 1 MB in and 1 MB back out: decode and encode both carry the text.
BENCHMARK_CAPTURE(run, greet_small, "greet", R"({"name":"Ana"})");
BENCHMARK_CAPTURE(run, greet_1mb, "greet", R"({"name":")" + megabyte_text() + R"("})");
BENCHMARK_CAPTURE(run, save_edited_image_1mb, "save_edited_image",
    R"({"base64Png":")" + megabyte_text() + R"(","overwritePath":"/tmp/a.png"})");

BENCHMARK_MAIN();
