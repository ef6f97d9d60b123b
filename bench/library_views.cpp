// The library view's two figures in WebKitGTK, with 10,000 captures listed:
//   - the time from opening the page on the library view to the first screen
//     of cards all showing their thumbnails;
//   - the frame interval while the grid scrolls one step per frame (median
//     and 95th percentile).
// The back end is answered in-process (listing and thumbnails from memory),
// so the figures are the page's own. The window is made from the program's
// main window definition; `--compare` adds the other ways of making it
// (transparent or opaque, with or without GPU compositing), each run in turn
// beside it. Needs a display: run it as
// `scripts/with-display build/bench_library_views [--compare]`.

#include "config/app_config.h"
#include "paths.h"
#include "config/window_definition.h"
#include "platform/image_codec.h"
#include "shell/built_pages.h"
#include "shell/page_session.h"

#include <nlohmann/json.hpp>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <string_view>
#include <vector>

using namespace orvane::shell::testing;
using nlohmann::json;

namespace {

constexpr int k_captures = 10000;
constexpr int k_runs = 3;

std::string base64(std::string const& bytes)
{
    static constexpr char table[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    std::size_t i = 0;
    for (; i + 2 < bytes.size(); i += 3) {
        unsigned v = (unsigned char)bytes[i] << 16 | (unsigned char)bytes[i + 1] << 8 | (unsigned char)bytes[i + 2];
        out += { table[v >> 18], table[v >> 12 & 63], table[v >> 6 & 63], table[v & 63] };
    }
    if (i + 1 == bytes.size()) {
        unsigned v = (unsigned char)bytes[i] << 16;
        out += { table[v >> 18], table[v >> 12 & 63], '=', '=' };
    } else if (i + 2 == bytes.size()) {
        unsigned v = (unsigned char)bytes[i] << 16 | (unsigned char)bytes[i + 1] << 8;
        out += { table[v >> 18], table[v >> 12 & 63], table[v >> 6 & 63], '=' };
    }
    return out;
}

// A thumbnail of the size the page asks for at the default card size.
std::string thumbnail_url()
{
    orvane::pixels::RgbaImage image;
    image.width = 384;
    image.height = 288;
    image.pixels.resize(std::size_t(image.width) * image.height * 4);
    for (std::size_t p = 0; p < image.pixels.size(); p += 4) {
        auto const x = p / 4 % image.width, y = p / 4 / image.width;
        image.pixels[p] = char(x * 255 / image.width);
        image.pixels[p + 1] = char(y * 255 / image.height);
        image.pixels[p + 2] = char((x ^ y) & 255);
        image.pixels[p + 3] = char(255);
    }
    return "data:image/png;base64," + base64(*orvane::platform::make_linux_image_codec()->encode_png(image));
}

// Newest first, as the back end lists them.
json listing()
{
    json entries = json::array();
    for (int i = k_captures - 1; i >= 0; --i) {
        char name[40];
        std::snprintf(name, sizeof name, "capture %05d.png", i);
        entries.push_back({ { "path", std::string("/captures/") + name }, { "file_name", name },
            { "size_bytes", 100000 + i }, { "modified_unix_ms", 1700000000000LL + i * 1000LL },
            { "created_unix_ms", 1700000000000LL + i * 1000LL }, { "width", 1920 }, { "height", 1080 } });
    }
    return entries;
}

double percentile(std::vector<double> values, double fraction)
{
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, std::size_t(fraction * (values.size() - 1) + 0.5))];
}

// A way of making the window the page runs in.
struct WindowVariant {
    std::string name;
    bool transparent;
    bool gpu_compositing;
    // The page gets the extra style rules of `--try-css`.
    bool try_css = false;
    // The listing is answered whole even when the page asks for a first page.
    bool whole_listing = false;
};

struct Figures {
    std::vector<double> first_screen;
    std::vector<double> gaps;
    // The longest frame of each run's refresh that finds nothing changed.
    std::vector<double> refresh_frames;
};

}

int main(int argc, char** argv)
{
    // By default the window is made as the program makes its main window;
    // `--compare` also runs the other ways of making it, one after another
    // on the same page and listing, so the figures of a lever sit side by side.
    // `--whole-listing` runs, beside it, a window whose listing is always
    // answered whole, as a back end that does not page it.
    // `--try-css=RULES` runs, beside each window of the program's kind, one
    // whose page also has RULES in a style sheet: a page lever's figure next
    // to the page as it is, under the same load.
    bool compare = false;
    bool whole_listing = false;
    std::string try_css;
    for (int i = 1; i < argc; ++i) {
        std::string_view arg = argv[i];
        if (arg == "--compare")
            compare = true;
        else if (arg.starts_with("--try-css="))
            try_css = arg.substr(10);
        else if (arg == "--whole-listing")
            whole_listing = true;
    }
    bool const detail = std::getenv("ORVANE_BENCH_DETAIL") != nullptr;
    auto const config = orvane::config::application_config();
    auto const* main_config = orvane::config::find_window(config, "main");
    if (!main_config) {
        std::fprintf(stderr, "the configuration has no main window\n");
        return 1;
    }
    auto const program = orvane::config::window_definition(*main_config);
    std::vector<WindowVariant> variants { { "as the program makes it", program.transparent, program.gpu_compositing } };
    if (compare) {
        for (bool transparent : { true, false })
            for (bool gpu : { true, false })
                if (transparent != program.transparent || gpu != program.gpu_compositing)
                    variants.push_back({ transparent ? (gpu ? "transparent, GPU compositing" : "transparent, no GPU compositing")
                                                     : (gpu ? "opaque, GPU compositing" : "opaque, no GPU compositing"),
                        transparent, gpu });
    }
    if (whole_listing)
        variants.push_back({ "as the program makes it, the listing answered whole", program.transparent,
            program.gpu_compositing, false, true });
    if (!try_css.empty())
        variants.push_back({ "as the program makes it, with the tried style", program.transparent, program.gpu_compositing, true });
    auto const try_script = std::filesystem::temp_directory_path() / ("orvane-bench-try-" + std::to_string(::getpid()) + ".js");
    {
        std::ofstream out(try_script);
        out << "window.__ORVANE_BENCH_TRY_CSS__ = " << json(try_css).dump() << ";\n";
    }

    PageSession session(built_pages({ { "/bench-try.js", try_script },
        { "/bench.js", std::filesystem::path(orvane::testing::source_dir()) / "bench/library_views_probe.js" } }));
    auto const answer = [&](std::string const& command, std::string const& result) {
        session.handle(command, [result](auto const&, auto responder) { responder.resolve(result); });
    };
    auto const entries = listing();
    auto const list = entries.dump();
    auto const thumb = json(thumbnail_url()).dump();
    // The whole listing, or its first `limit` entries.
    std::set<std::string> whole_listing_labels;
    session.handle("list_captures", [&](auto const& request, auto responder) {
        json const args = json::parse(request.args_json, nullptr, false);
        if (whole_listing_labels.contains(request.window_label) || !args.is_object() || !args.contains("limit")
            || !args.at("limit").is_number_unsigned()) {
            responder.resolve(list);
            return;
        }
        auto const limit = std::min<std::size_t>(args.at("limit").get<std::size_t>(), entries.size());
        responder.resolve(json(entries.begin(), entries.begin() + std::ptrdiff_t(limit)).dump());
    });
    answer("get_thumbnail", thumb);
    answer("get_library_rev", "0");
    answer("log_diag", "null");
    answer("app_theme", "\"dark\"");
    answer("get_settings", R"({"language":"en","save_slot":1,"video_capture_enabled":true})");
    answer("list_library_subfolders", "[]");
    answer("workspace_board_load", "[]");
    answer("workspace_board_save", "null");
    answer("take_startup_notice", "null");
    answer("video_status", R"({"recording":false,"standby":false,"replay":false,"saving":false})");
    answer("video_recovery_notices", "[]");
    answer("plugin:window|is_maximized", "false");

    std::vector<Figures> figures(variants.size());
    int window_number = 0;
    for (int run = 0; run < k_runs; ++run) {
        for (std::size_t v = 0; v < variants.size(); ++v) {
            auto const& variant = variants[v];
            auto definition = program;
            definition.label = "main" + std::to_string(window_number++);
            definition.title = definition.label;
            definition.url = variant.try_css ? "index.html?try" : "index.html";
            definition.size = { 1280, 800 };
            definition.transparent = variant.transparent;
            definition.gpu_compositing = variant.gpu_compositing;
            auto const& label = definition.label;
            if (variant.whole_listing)
                whole_listing_labels.insert(label);
            if (auto created = session.shell().create_window(definition); !created) {
                std::fprintf(stderr, "cannot open the page: %s\n", created.error().c_str());
                return 1;
            }
            auto report = session.wait_for_report(label, "bench", nullptr, std::chrono::seconds(120));
            (void)session.shell().destroy_window(label);
            if (!report) {
                std::fprintf(stderr, "run %d (%s): no report from the page; its calls:\n", run, variant.name.c_str());
                for (auto const& request : session.requests())
                    std::fprintf(stderr, "  %s %.120s\n", request.command.c_str(), request.args_json.c_str());
                return 1;
            }
            std::printf("run %d, %s:\n", run, variant.name.c_str());
            if (auto const& start = report->data["start"]; start.is_object())
                std::printf("  document parsed at %.0f ms, first command at %.0f ms, first render at %.0f ms\n",
                    start["domReadyMs"].get<double>(), start["firstCommandMs"].get<double>(),
                    start["firstRenderMs"].get<double>());
            if (auto const& calls = report->data["calls"]; calls.contains("list_captures") && calls.contains("get_thumbnail")) {
                auto const& list = calls["list_captures"];
                auto const& thumbs = calls["get_thumbnail"];
                std::printf("  listing asked at %.0f ms, answered at %.0f ms (%.0f bytes in %d calls); first thumbnail "
                            "asked at %.0f ms, the first screen's answered by %.0f ms; %d thumbnail calls in the run\n",
                    list["firstAskedMs"].get<double>(), list["lastAnsweredMs"].get<double>(), list["bytes"].get<double>(),
                    list["n"].get<int>(), thumbs["firstAskedMs"].get<double>(), thumbs.value("firstScreenAnsweredMs", 0.0),
                    thumbs["n"].get<int>());
            }
            if (detail) {
                // Where the page's main thread was busy for more than 20 ms
                // (start + length), from a timer that runs as often as it can.
                auto const& ticks = report->data["ticks"];
                std::string busy;
                for (std::size_t i = 1; i < ticks.size(); ++i)
                    if (ticks[i].get<double>() - ticks[i - 1].get<double>() > 20)
                        busy += std::to_string(ticks[i - 1].get<int>()) + "+"
                            + std::to_string(ticks[i].get<int>() - ticks[i - 1].get<int>()) + " ";
                std::printf("  busy spans (start+ms): %s\n", busy.c_str());
                std::string parses;
                for (auto const& p : report->data["parses"])
                    parses += std::to_string(p[0].get<int>()) + "+" + std::to_string(p[1].get<int>()) + " ("
                        + std::to_string(p[2].get<int>() / 1000) + " kB) ";
                if (auto const& thumbs = report->data["calls"]["get_thumbnail"]; thumbs.is_object())
                    std::printf("  thumbnail answers: %.0f kB each\n", thumbs["bytes"].get<double>() / thumbs["n"].get<double>() / 1000);
                std::printf("  large answers parsed (start+ms): %s\n", parses.c_str());
                std::string loads;
                for (auto const& t : report->data["imageLoads"])
                    loads += std::to_string(t.get<int>()) + " ";
                std::printf("  card pictures loaded at (ms): %s\n", loads.c_str());
                std::string marks;
                for (auto const& m : report->data["marks"])
                    marks += m[0].get<std::string>() + "@" + std::to_string(m[1].get<int>()) + " ";
                std::printf("  page marks: %s\n", marks.c_str());
            }
            auto& f = figures[v];
            f.first_screen.push_back(report->data["firstScreenMs"].get<double>());
            for (auto const& gap : report->data["frameGapsMs"])
                f.gaps.push_back(gap.get<double>());
            std::printf("  first screen %.0f ms (%d cards), %d cards in the DOM after scrolling to %.0f px\n",
                f.first_screen.back(), report->data["cards"].get<int>(), report->data["rendered"].get<int>(),
                report->data["scrollTop"].get<double>());
            if (auto const& refresh = report->data["refresh"]; refresh.is_object()) {
                f.refresh_frames.push_back(refresh["longestFrameMs"].get<double>());
                std::printf("  refresh with nothing changed: listing answered after %.0f ms, longest frame %.0f ms\n",
                    refresh["answeredMs"].get<double>(), f.refresh_frames.back());
            }
        }
    }
    std::printf("library with %d captures, %d runs in WebKitGTK\n", k_captures, k_runs);
    for (std::size_t v = 0; v < variants.size(); ++v) {
        auto const& f = figures[v];
        std::printf("%s window:\n", variants[v].name.c_str());
        std::printf("  first screen of thumbnails: median %.0f ms (goal under 300 ms)\n", percentile(f.first_screen, 0.5));
        std::printf("  scroll frame interval: median %.1f ms, p95 %.1f ms over %zu frames (goal within 16 ms)\n",
            percentile(f.gaps, 0.5), percentile(f.gaps, 0.95), f.gaps.size());
        if (!f.refresh_frames.empty())
            std::printf("  refresh with nothing changed: longest frame, median over the runs %.0f ms\n",
                percentile(f.refresh_frames, 0.5));
    }
    std::filesystem::remove(try_script);
    if (variants.size() > 1) {
        auto const base = percentile(figures[0].first_screen, 0.5);
        for (std::size_t v = 1; v < variants.size(); ++v)
            std::printf("first screen, %s / as the program makes it: %.2f\n", variants[v].name.c_str(),
                percentile(figures[v].first_screen, 0.5) / base);
    }
    return 0;
}
