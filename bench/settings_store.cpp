// Cost of reading the settings record (current_settings copies the whole
// record and readers call it freely), of writing its two JSON texts, of
// decoding settings.json, and of one durable write of settings.json.

#include "settings/settings_store.h"
#include "platform/environment.h"
#include "platform/folders.h"
#include "settings/settings_decode.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>

using namespace orvane;

namespace {

class FixedHome final : public platform::Environment {
public:
    explicit FixedHome(std::string home)
        : m_home(std::move(home))
    {
    }
    std::optional<std::string> get(std::string_view name) const override
    {
        return name == "HOME" ? std::optional<std::string>(m_home) : std::nullopt;
    }

private:
    std::string m_home;
};

settings::AppSettings typical_record()
{
    settings::AppSettings record;
    record.save_dir = "/home/someone/Pictures/Orvane";
    record.last_region = settings::Region { 10, 20, 1280, 720 };
    for (int i = 0; i < 8; ++i)
        record.editor_macro_shortcuts["macro-" + std::to_string(i)] = "Ctrl+Alt+" + std::to_string(i);
    return record;
}

void BM_current_settings(benchmark::State& state)
{
    FixedHome environment("/nonexistent");
    auto folders = platform::make_linux_folders(environment, "com.quenlow.orvane");
    settings::SettingsState store(*folders, typical_record());
    for (auto _ : state)
        benchmark::DoNotOptimize(settings::current_settings(store));
}
BENCHMARK(BM_current_settings);

void BM_pretty_json(benchmark::State& state)
{
    auto record = typical_record();
    for (auto _ : state)
        benchmark::DoNotOptimize(settings::settings_to_pretty_json(record));
}
BENCHMARK(BM_pretty_json);

void BM_compact_json(benchmark::State& state)
{
    auto record = typical_record();
    for (auto _ : state)
        benchmark::DoNotOptimize(settings::settings_to_json(record));
}
BENCHMARK(BM_compact_json);

void BM_decode_text(benchmark::State& state)
{
    auto text = *settings::settings_to_pretty_json(typical_record());
    for (auto _ : state)
        benchmark::DoNotOptimize(settings::appsettings_deserialize_text(text));
}
BENCHMARK(BM_decode_text);

// One single-key write: copy, change, write .tmp, fsync, rename, fsync folder.
void BM_durable_write(benchmark::State& state)
{
    std::string home = (std::filesystem::temp_directory_path() / "orvane-bench-XXXXXX").string();
    if (!::mkdtemp(home.data())) {
        state.SkipWithError("mkdtemp failed");
        return;
    }
    FixedHome environment(home);
    auto folders = platform::make_linux_folders(environment, "com.quenlow.orvane");
    settings::SettingsState store(*folders, typical_record());
    std::uint32_t count = 0;
    for (auto _ : state) {
        if (!store.update([&](settings::AppSettings& r) { r.elevated_hint_shown = ++count; }))
            state.SkipWithError("write failed");
    }
    std::filesystem::remove_all(home);
}
BENCHMARK(BM_durable_write)->Unit(benchmark::kMicrosecond);

}

BENCHMARK_MAIN();
