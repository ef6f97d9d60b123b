#include "players/player_status.h"

#include "base/text_helpers.h"
#include "players/player_protocols.h"
#include "json/text.h"
#include "platform/local_stream.h"

#include <fmt/format.h>

namespace orvane::players {

namespace {

    std::expected<platform::HttpResponse, std::string> request(
        const PlayerLinks& links, std::string url, std::chrono::milliseconds timeout, std::string_view authorization)
    {
        if (!links.http)
            return std::unexpected(std::string("no HTTP client"));
        return player_page_request(*links.http, std::move(url), timeout, authorization);
    }

    bool answered(const std::expected<platform::HttpResponse, std::string>& response)
    {
        return response && response->status < 400;
    }

    bool configured(const PlayerLinks& links) { return links.mpv_ipc_configured && links.mpv_ipc_configured(); }

}

PlayerLinkReport smart_rename_status(const PlayerLinks& links)
{
    PlayerLinkReport report;
    report.mpc = answered(request(links, links.mpc_url, probe_request_bound, {})) ? "ok" : "unreachable";
    if (mpv_time_pos(links.mpv_socket))
        report.mpv = "ok";
    else
        report.mpv = configured(links) ? "configured" : "not_configured";
    if (links.vlc_password.empty())
        report.vlc = "no_password";
    else
        report.vlc = answered(request(links, vlc_status_url(links.vlc_port), probe_request_bound,
                         vlc_authorization(links.vlc_password)))
            ? "ok"
            : "unreachable";
    return report;
}

PlayerLinkReport smart_rename_diagnose(const PlayerLinks& links, bool english)
{
    auto pick = [english](std::string japanese, std::string in_english) { return english ? in_english : japanese; };
    auto head = [](const std::string& body) { return base::truncate_chars(json::to_valid_utf8(body), 160); };
    PlayerLinkReport report;

    auto mpc = request(links, links.mpc_url, diagnosis_request_bound, {});
    if (!mpc)
        report.mpc = pick(fmt::format("接続失敗(Web Interface未有効/MPC未起動): {}", mpc.error()),
            fmt::format("Connection failed (Web Interface off / player not running): {}", mpc.error()));
    else if (mpc->status >= 400)
        report.mpc = fmt::format("HTTP {}", mpc->status);
    else if (auto seconds = mpc_position_secs(mpc->body))
        report.mpc = pick(fmt::format("OK: position={}秒", *seconds), fmt::format("OK: position={}s", *seconds));
    else
        report.mpc = pick(fmt::format("HTTP応答ありだがposition解析不可。先頭160字: {}", head(mpc->body)),
            fmt::format("HTTP responded but the position could not be parsed. First 160 chars: {}", head(mpc->body)));

    std::string note = configured(links) ? pick("mpv.conf=設定あり", "mpv.conf=configured")
                                         : pick("mpv.conf=設定なし(別configの可能性)",
                                             "mpv.conf=not configured (another config may be in use)");
    auto test = platform::connect_local_socket(links.mpv_socket);
    if (!test) {
        report.mpv = pick(fmt::format("pipe未接続: {} / {} (mpvを再起動 or exe名がmpv.exe以外/別config)", test.error(), note),
            fmt::format("Pipe not connected: {} / {} (restart the player, or its executable name / config differs)",
                test.error(), note));
    } else if (auto seconds = mpv_time_pos(links.mpv_socket)) {
        report.mpv = pick(fmt::format("OK: pipe応答 time-pos={}秒 / {}", *seconds, note),
            fmt::format("OK: pipe responded, time-pos={}s / {}", *seconds, note));
    } else {
        report.mpv = pick(fmt::format("pipe接続OKだが time-pos 取得不可(動画再生中か確認) / {}", note),
            fmt::format("Pipe connected but time-pos is unavailable (check that a video is playing) / {}", note));
    }
    test = std::unexpected(std::string()); // the test connection closes here

    if (links.vlc_password.empty()) {
        report.vlc = pick("パスワード未設定", "No password set");
        return report;
    }
    auto vlc = request(links, vlc_status_url(links.vlc_port), diagnosis_request_bound,
        vlc_authorization(links.vlc_password));
    if (!vlc)
        report.vlc = pick(fmt::format("接続失敗(http未有効/VLC未起動/vlcrcが上書きされた): {}", vlc.error()),
            fmt::format("Connection failed (HTTP interface off / player not running / vlcrc overwritten): {}",
                vlc.error()));
    else if (vlc->status >= 400)
        report.vlc = pick(fmt::format("HTTP {} (401=パスワード不一致/vlcrc未反映)", vlc->status),
            fmt::format("HTTP {} (401 = password mismatch / vlcrc not applied)", vlc->status));
    else if (auto seconds = vlc_time_secs(vlc->body))
        report.vlc = pick(fmt::format("OK: time={}秒", *seconds), fmt::format("OK: time={}s", *seconds));
    else
        report.vlc = pick(fmt::format("HTTP200だが<time>無し(停止中?)。先頭160字: {}", head(vlc->body)),
            fmt::format("HTTP 200 but no <time> (stopped?). First 160 chars: {}", head(vlc->body)));
    return report;
}

}
