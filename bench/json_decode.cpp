// Decoding a settings.json that holds every key, beside nlohmann's parse of
// the same text into its document tree. Prints the median of each and the
// ratio of the settings decoding to nlohmann's parse.

#include "paths.h"
#include "settings/settings_decode.h"
#include "json/value.h"

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <unistd.h>

namespace {

std::string settings_text()
{
    auto path = std::filesystem::path(orvane::testing::fixtures_dir()) / "settings/every_key.json";
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

const std::string& text()
{
    static const std::string loaded = settings_text();
    return loaded;
}

void settings_decode_text(benchmark::State& state)
{
    for (auto _ : state) {
        auto record = orvane::settings::appsettings_deserialize_text(text());
        if (!record)
            state.SkipWithError(record.error().c_str());
        benchmark::DoNotOptimize(record);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text().size()));
}

void nlohmann_parse(benchmark::State& state)
{
    for (auto _ : state) {
        auto document = nlohmann::json::parse(text());
        benchmark::DoNotOptimize(document);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text().size()));
}

// The command-argument path: our value model, then the record from it.
void settings_decode_value(benchmark::State& state)
{
    for (auto _ : state) {
        auto value = orvane::json::parse(text());
        auto record = orvane::settings::appsettings_deserialize_value(*value);
        benchmark::DoNotOptimize(record);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text().size()));
}

BENCHMARK(settings_decode_text)->Repetitions(9)->ReportAggregatesOnly(true);
BENCHMARK(nlohmann_parse)->Repetitions(9)->ReportAggregatesOnly(true);
BENCHMARK(settings_decode_value)->Repetitions(9)->ReportAggregatesOnly(true);

// Keeps the medians to print the ratio after the usual table.
class MedianReporter : public benchmark::ConsoleReporter {
public:
    using ConsoleReporter::ConsoleReporter;
    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const auto& run : runs) {
            if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median")
                medians[run.run_name.function_name] = run.GetAdjustedRealTime();
        }
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> medians;
};

}

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    std::printf("settings.json: %zu bytes, every key\n", text().size());
    // Colours only on a terminal, as the stock reporter does.
    MedianReporter reporter(isatty(STDOUT_FILENO) ? benchmark::ConsoleReporter::OO_Defaults
                                                  : benchmark::ConsoleReporter::OO_None);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    auto ours = reporter.medians.find("settings_decode_text");
    auto theirs = reporter.medians.find("nlohmann_parse");
    if (ours != reporter.medians.end() && theirs != reporter.medians.end() && theirs->second > 0)
        std::printf("median settings decoding / nlohmann parse: %.2f\n", ours->second / theirs->second);
    benchmark::Shutdown();
}
