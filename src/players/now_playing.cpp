#include "players/now_playing.h"

#include "base/text_helpers.h"
#include "library/capture_naming.h"
#include "players/player_protocols.h"
#include "json/text.h"

#include <fmt/format.h>

#include <charconv>
#include <vector>

namespace orvane::players {

namespace {

    struct Needs {
        bool position = false;
        bool name = false;
        bool folder = false;
    };

    Needs needs_of(std::string_view source)
    {
        if (source == "filename")
            return { false, true, false };
        if (source == "folder")
            return { false, false, true };
        if (source == "filename_position")
            return { true, true, false };
        if (source == "folder_position")
            return { true, false, true };
        return { true, false, false };
    }

    struct Found {
        std::optional<std::string> position;
        std::optional<std::string> name;
        std::optional<std::string> folder;
    };

    bool counter_space(char c) { return c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' '; }
    bool ascii_digit(char c) { return c >= '0' && c <= '9'; }

    // The last path component (after the last "\" or "/"), trimmed.
    std::string_view last_part(std::string_view text)
    {
        auto cut = text.find_last_of("/\\");
        return base::trim_white_space(cut == std::string_view::npos ? text : text.substr(cut + 1));
    }

    // Without its last extension; a part whose only dot leads it is whole.
    std::string_view file_stem(std::string_view part)
    {
        auto dot = part.rfind('.');
        return dot == std::string_view::npos || dot == 0 ? part : part.substr(0, dot);
    }

    std::size_t char_count(std::string_view text)
    {
        std::size_t count = 0;
        for (char c : text)
            count += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
        return count;
    }

    // The playback session's position and item, as name parts.
    Found from_session(const platform::MediaSession& session)
    {
        Found found;
        if (session.state != platform::PlaybackState::stopped && session.position_us) {
            std::int64_t us = *session.position_us;
            found.position = library::media_position_text(us > 0 ? std::uint64_t(us) / 1'000'000 : 0);
        }
        if (auto path = local_path_of_url(session.url)) {
            auto parts = library::split_media_path(*path);
            found.name = parts.name;
            found.folder = parts.folder;
        } else if (!session.title.empty()) {
            // A stream has no file to be named after: its title is what the
            // player shows, after the artists when it names them.
            std::string shown = session.title;
            if (!session.artists.empty()) {
                std::string artists = session.artists.front();
                for (std::size_t i = 1; i < session.artists.size(); ++i)
                    artists += ", " + session.artists[i];
                shown = artists + " - " + shown;
            }
            found.name = library::sanitize_name_part(shown);
        }
        return found;
    }

    template <typename T>
    std::optional<T> ask(const std::function<std::optional<T>()>& query)
    {
        return query ? query() : std::nullopt;
    }

    // What the player's own protocol says, for what the source needs (the
    // name also when a second instance must be told apart).
    Found from_protocol(PlayerKind kind, Needs needs, bool several, const NowPlayingContext::PlayerQueries& players)
    {
        Found found;
        auto text_of = [](std::optional<std::uint64_t> seconds) {
            return seconds ? std::optional(library::media_position_text(*seconds)) : std::nullopt;
        };
        if (needs.position) {
            if (kind == PlayerKind::mpv)
                found.position = text_of(ask(players.mpv_position_secs));
            else if (auto page = ask(kind == PlayerKind::mpc ? players.mpc_page : players.vlc_page))
                found.position = text_of(kind == PlayerKind::mpc ? mpc_position_secs(*page) : vlc_time_secs(*page));
        }
        if (!needs.name && !needs.folder && !several)
            return found;
        if (kind == PlayerKind::mpv) {
            if (auto path = ask(players.mpv_path)) {
                auto parts = library::split_media_path(*path);
                found.name = parts.name;
                found.folder = parts.folder;
            }
        } else if (kind == PlayerKind::mpc) {
            if (auto page = ask(players.mpc_page)) {
                if (auto path = mpc_page_value(*page, "filepath")) {
                    auto parts = library::split_media_path(*path);
                    found.name = parts.name;
                    found.folder = parts.folder;
                } else {
                    if (auto file = mpc_page_value(*page, "file"))
                        if (auto part = last_part(*file); !part.empty())
                            found.name = library::sanitize_name_part(file_stem(part));
                    if (auto dir = mpc_page_value(*page, "filedir")) {
                        std::string_view part = last_part(*dir);
                        found.folder = library::sanitize_name_part(part.empty() ? std::string_view(*dir) : part);
                    }
                }
            }
        } else if (auto page = ask(players.vlc_page)) {
            if (auto file = vlc_page_file_name(*page))
                if (auto part = last_part(*file); !part.empty())
                    found.name = library::sanitize_name_part(file_stem(part));
        }
        return found;
    }

    Found from_moravel(const NowPlayingContext::Moravel& now)
    {
        Found found;
        if (now.kind == "image" && now.index)
            found.position = library::media_index_text(*now.index);
        else if (now.kind == "video" && now.seconds)
            found.position = library::media_position_text(*now.seconds);
        if (now.file) {
            std::string_view part = last_part(*now.file);
            found.name = library::sanitize_name_part(part.empty() ? std::string_view(*now.file) : file_stem(part));
        }
        if (now.folder)
            found.folder = library::sanitize_name_part(*now.folder);
        return found;
    }

    // A second window of the same player must show the name read, or the
    // name may be another instance's.
    bool title_shows_name(const std::optional<std::string>& name, std::string_view title)
    {
        if (!name)
            return false;
        std::string stripped_name = base::strip_whitespace(*name);
        if (char_count(stripped_name) < 3)
            return false;
        return base::strip_whitespace(title).find(base::truncate_chars(stripped_name, 32)) != std::string::npos;
    }

}

std::optional<std::string> local_path_of_url(std::string_view url)
{
    constexpr std::string_view scheme = "file://";
    if (!url.starts_with(scheme))
        return std::nullopt;
    std::string_view rest = url.substr(scheme.size());
    // "file:///path" or "file://localhost/path"; another host is no local file.
    auto slash = rest.find('/');
    if (slash == std::string_view::npos)
        return std::nullopt;
    std::string_view host = rest.substr(0, slash);
    if (!host.empty() && host != "localhost")
        return std::nullopt;
    rest = rest.substr(slash);
    std::string path;
    for (std::size_t i = 0; i < rest.size(); ++i) {
        if (rest[i] != '%') {
            path += rest[i];
            continue;
        }
        int high = i + 1 < rest.size() ? json::hex_digit_value(rest[i + 1]) : -1;
        int low = i + 2 < rest.size() ? json::hex_digit_value(rest[i + 2]) : -1;
        if (high < 0 || low < 0)
            return std::nullopt;
        path += char(high * 16 + low);
        i += 2;
    }
    return path;
}

std::optional<platform::MediaSession> choose_media_session(
    std::span<const platform::MediaSession> sessions, std::uint32_t pid, PlayerKind kind)
{
    auto playing = [](const platform::MediaSession& s) { return s.state == platform::PlaybackState::playing; };
    auto only_or_only_playing = [&](const std::vector<const platform::MediaSession*>& candidates)
        -> std::optional<platform::MediaSession> {
        if (candidates.size() == 1)
            return *candidates.front();
        const platform::MediaSession* chosen = nullptr;
        for (const auto* candidate : candidates) {
            if (!playing(*candidate))
                continue;
            if (chosen)
                return std::nullopt;
            chosen = candidate;
        }
        return chosen ? std::optional(*chosen) : std::nullopt;
    };

    std::vector<const platform::MediaSession*> of_process;
    if (pid != 0)
        for (const auto& session : sessions)
            if (session.pid == pid)
                of_process.push_back(&session);
    if (!of_process.empty()) {
        // One process, one window: its playing session, else its first.
        for (const auto* session : of_process)
            if (playing(*session))
                return *session;
        return *of_process.front();
    }
    std::vector<const platform::MediaSession*> of_kind;
    for (const auto& session : sessions)
        if (kind != PlayerKind::other && library::classify_player_exe(base::ascii_lower(session.player)) == kind)
            of_kind.push_back(&session);
    return only_or_only_playing(of_kind);
}

std::optional<std::uint32_t> viewer_title_index(std::string_view title)
{
    for (auto slash = title.find('/'); slash != std::string_view::npos; slash = title.find('/', slash + 1)) {
        std::size_t end = slash;
        while (end > 0 && counter_space(title[end - 1]))
            --end;
        std::size_t begin = end;
        while (begin > 0 && ascii_digit(title[begin - 1]))
            --begin;
        std::size_t after = slash + 1;
        while (after < title.size() && counter_space(title[after]))
            ++after;
        bool digits_after = after < title.size() && ascii_digit(title[after]);
        if (begin == end || !digits_after)
            continue;
        std::uint32_t value = 0;
        auto [ptr, error] = std::from_chars(title.data() + begin, title.data() + end, value);
        if (error == std::errc() && ptr == title.data() + end)
            return value;
    }
    return std::nullopt;
}

ViewerTitleParts viewer_title_name(std::string_view title)
{
    std::string_view text = title;
    if (auto dash = text.rfind(" - "); dash != std::string_view::npos)
        text = text.substr(0, dash);
    text = base::trim_white_space(text);
    // A trailing counter ("[12/345]", "(12 / 345)") is no part of the name.
    for (auto [open, close] : { std::pair { '[', ']' }, std::pair { '(', ')' } }) {
        if (text.empty() || text.back() != close)
            continue;
        auto at = text.rfind(open, text.size() - 1);
        if (at == std::string_view::npos)
            continue;
        std::string_view inner = text.substr(at + 1, text.size() - at - 2);
        bool counter = inner.find('/') != std::string_view::npos
            && inner.find_first_not_of("0123456789/ \t\n\f\r\v") == std::string_view::npos;
        if (!counter)
            continue;
        text = base::trim_white_space(text.substr(0, at));
        break;
    }
    text = base::trim_white_space(text);

    std::string_view name_source = text;
    std::optional<std::string_view> folder_source;
    if (auto arrow = text.rfind(" > "); arrow != std::string_view::npos) {
        name_source = text.substr(arrow + 3);
        folder_source = text.substr(0, arrow);
    }
    name_source = base::trim_white_space(name_source);

    ViewerTitleParts parts;
    std::string_view part = last_part(name_source);
    parts.name = library::sanitize_name_part(file_stem(part));
    if (auto folder = library::split_media_path(name_source).folder)
        parts.folder = folder;
    else if (folder_source)
        parts.folder = library::sanitize_name_part(file_stem(last_part(*folder_source)));
    return parts;
}

std::optional<std::string> probe_player_now_playing(
    const settings::AppSettings& settings, const NowPlayingContext& context)
{
    if (!settings.smart_rename_enabled || !context.source_window)
        return std::nullopt;
    auto window = context.source_window();
    if (!window)
        return std::nullopt;
    PlayerKind kind = library::classify_player_exe(window->exe_file);
    if (kind == PlayerKind::other)
        return std::nullopt;
    Needs needs = needs_of(settings.smart_rename_source);
    bool media_player = kind == PlayerKind::mpc || kind == PlayerKind::mpv || kind == PlayerKind::vlc;
    bool several = media_player && context.foreign_windows && context.foreign_windows(kind) >= 2;

    Found found;
    switch (kind) {
    case PlayerKind::mpc:
    case PlayerKind::mpv:
    case PlayerKind::vlc:
    {
        std::optional<platform::MediaSession> session;
        if (context.sessions)
            if (auto sessions = context.sessions->sessions(now_playing_bound))
                session = choose_media_session(*sessions, window->pid, kind);
        found = session ? from_session(*session) : from_protocol(kind, needs, several, context.players);
        break;
    }
    case PlayerKind::image_viewer: {
        if (auto index = viewer_title_index(window->title))
            found.position = library::media_index_text(*index);
        auto parts = viewer_title_name(window->title);
        found.name = parts.name;
        found.folder = parts.folder;
        break;
    }
    case PlayerKind::moravel:
        if (context.moravel)
            if (auto now = context.moravel())
                found = from_moravel(*now);
        break;
    case PlayerKind::other:
        break;
    }

    if (several && !title_shows_name(found.name, window->title))
        return std::nullopt;
    return library::compose_media_name(settings.smart_rename_source, needs.position ? found.position : std::nullopt,
        needs.name ? found.name : std::nullopt, needs.folder ? found.folder : std::nullopt);
}

}
