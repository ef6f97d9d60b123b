// The library view's two figures in WebKitGTK, with 10,000 captures listed:
//   - the time from opening the page on the library view to the first screen
//     of cards all showing their thumbnails;
//   - the frame interval while the grid scrolls one step per frame (median
//     and 95th percentile).
// The back end is answered in-process (listing and thumbnails from memory),
// so the figures are the page's own. Needs a display: run it as
// `scripts/with-display build/bench_library_views`.

#include "platform/image_codec.h"
#include "shell/built_pages.h"
#include "shell/page_session.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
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
    orvane::platform::RgbaImage image;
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

std::string listing()
{
    json entries = json::array();
    for (int i = 0; i < k_captures; ++i) {
        char name[40];
        std::snprintf(name, sizeof name, "capture %05d.png", i);
        entries.push_back({ { "path", std::string("/captures/") + name }, { "file_name", name },
            { "size_bytes", 100000 + i }, { "modified_unix_ms", 1700000000000LL + i * 1000LL },
            { "created_unix_ms", 1700000000000LL + i * 1000LL }, { "width", 1920 }, { "height", 1080 } });
    }
    return entries.dump();
}

double percentile(std::vector<double> values, double fraction)
{
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, std::size_t(fraction * (values.size() - 1) + 0.5))];
}

}

int main()
{
    PageSession session(built_pages({ { "/bench.js", std::filesystem::path(ORVANE_SOURCE_DIR) / "bench/library_views_probe.js" } }));
    auto const answer = [&](std::string const& command, std::string const& result) {
        session.handle(command, [result](auto const&, auto responder) { responder.resolve(result); });
    };
    auto const list = listing();
    auto const thumb = json(thumbnail_url()).dump();
    answer("list_captures", list);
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

    std::vector<double> first_screen, gaps;
    for (int run = 0; run < k_runs; ++run) {
        auto const label = "main" + std::to_string(run);
        auto created = session.shell().create_window(
            { .label = label, .url = "index.html", .title = label, .size = { 1280, 800 } });
        if (!created) {
            std::fprintf(stderr, "cannot open the page: %s\n", created.error().c_str());
            return 1;
        }
        auto report = session.wait_for_report(label, "bench", nullptr, std::chrono::seconds(120));
        (void)session.shell().destroy_window(label);
        if (!report) {
            std::fprintf(stderr, "run %d: no report from the page; its calls:\n", run);
            for (auto const& request : session.requests())
                std::fprintf(stderr, "  %s %.120s\n", request.command.c_str(), request.args_json.c_str());
            return 1;
        }
        if (auto const& start = report->data["start"]; start.is_object())
            std::printf("run %d: document parsed at %.0f ms, first command at %.0f ms, first render at %.0f ms\n", run,
                start["domReadyMs"].get<double>(), start["firstCommandMs"].get<double>(), start["firstRenderMs"].get<double>());
        if (auto const& calls = report->data["calls"]; calls.contains("list_captures") && calls.contains("get_thumbnail")) {
            auto const& list = calls["list_captures"];
            auto const& thumbs = calls["get_thumbnail"];
            std::printf("run %d: listing asked at %.0f ms, answered at %.0f ms (%.0f bytes); first thumbnail asked at "
                        "%.0f ms, the first screen's answered by %.0f ms; %d thumbnail calls in the run\n",
                run, list["firstAskedMs"].get<double>(), list["lastAnsweredMs"].get<double>(), list["bytes"].get<double>(),
                thumbs["firstAskedMs"].get<double>(), thumbs.value("firstScreenAnsweredMs", 0.0), thumbs["n"].get<int>());
        }
        first_screen.push_back(report->data["firstScreenMs"].get<double>());
        for (auto const& gap : report->data["frameGapsMs"])
            gaps.push_back(gap.get<double>());
        std::printf("run %d: first screen %.0f ms (%d cards), %d cards in the DOM after scrolling to %.0f px\n", run,
            first_screen.back(), report->data["cards"].get<int>(), report->data["rendered"].get<int>(),
            report->data["scrollTop"].get<double>());
    }
    std::printf("library with %d captures, %d runs in WebKitGTK\n", k_captures, k_runs);
    std::printf("  first screen of thumbnails: median %.0f ms (goal under 300 ms)\n", percentile(first_screen, 0.5));
    std::printf("  scroll frame interval: median %.1f ms, p95 %.1f ms over %zu frames (goal within 16 ms)\n",
        percentile(gaps, 0.5), percentile(gaps, 0.95), gaps.size());
    return 0;
}
