#include "players/now_playing.h"

#include "library/capture_save.h"

#include "platform/fakes.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace orvane::players {
namespace {

    using platform::MediaSession;
    using platform::PlaybackState;
    using O = std::optional<std::string>;

    class FakeSessions final : public platform::MediaSessions {
    public:
        std::expected<std::vector<MediaSession>, std::string> sessions(std::chrono::milliseconds bound) override
        {
            ++calls;
            last_bound = bound;
            return answer;
        }
        std::expected<std::vector<MediaSession>, std::string> answer;
        int calls = 0;
        std::chrono::milliseconds last_bound {};
    };

    MediaSession session(std::string player, std::uint32_t pid, PlaybackState state, std::optional<std::int64_t> us,
        std::string url, std::string title = {}, std::vector<std::string> artists = {})
    {
        return { std::move(player), pid, state, us, std::move(url), std::move(title), std::move(artists) };
    }

    TEST(NowPlaying, LocalPathsFromUrls)
    {
        const std::pair<std::string_view, O> cases[] = {
            { "file:///home/u/Videos/Trip/movie.mkv", "/home/u/Videos/Trip/movie.mkv" },
            { "file://localhost/a%20b/c%C3%A9.mp4", "/a b/c\xC3\xA9.mp4" },
            { "file:///x/100%25.mkv", "/x/100%.mkv" },
            { "file:///x/bad%2", O() },
            { "file:///x/bad%zz.mkv", O() },
            { "file://otherhost/x.mkv", O() },
            { "https://example.org/live.m3u8", O() },
            { "", O() },
        };
        for (const auto& [url, path] : cases)
            EXPECT_EQ(local_path_of_url(url), path) << url;
    }

    TEST(NowPlaying, ViewerTitles)
    {
        struct Case {
            std::string_view title;
            std::optional<std::uint32_t> index;
            O name;
            O folder;
        };
        const Case cases[] = {
            { "photo.jpg [12/345] - NeeView", 12, "photo", O() },
            { "photo.jpg (12 / 345) - BandiView", 12, "photo", O() },
            { "Holiday > img_001.png - Honeyview", std::nullopt, "img_001", "Holiday" },
            { "/home/u/Pictures/Beach/b.webp - NeeView", std::nullopt, "b", "Beach" },
            // A counter whose number does not fit 32 bits is passed over for the next.
            { "x 99999999999/2 then 7 / 8", 7, "8", "2 then 7" },
            // The bracket holds no counter: it stays in the name.
            { "scan [draft] - NeeView", std::nullopt, "scan [draft]", O() },
            { "NeeView", std::nullopt, "NeeView", O() },
            { " - NeeView", std::nullopt, O(), O() },
        };
        for (const auto& c : cases) {
            EXPECT_EQ(viewer_title_index(c.title), c.index) << c.title;
            auto parts = viewer_title_name(c.title);
            EXPECT_EQ(parts.name, c.name) << c.title;
            EXPECT_EQ(parts.folder, c.folder) << c.title;
        }
    }

    TEST(NowPlaying, SessionChoice)
    {
        auto playing_vlc = session("vlc", 7, PlaybackState::playing, 1, "");
        auto paused_vlc = session("vlc", 8, PlaybackState::paused, 2, "");
        auto paused_mpv = session("mpv", 9, PlaybackState::paused, 3, "");
        auto other_of_9 = session("mpv", 9, PlaybackState::playing, 4, "");
        struct Case {
            std::string_view what;
            std::vector<MediaSession> sessions;
            std::uint32_t pid;
            PlayerKind kind;
            std::optional<std::int64_t> chosen; // by position
        };
        const Case cases[] = {
            { "the window's process wins over a playing one of another", { playing_vlc, paused_vlc }, 8,
                PlayerKind::vlc, 2 },
            { "within the process a playing session first", { paused_mpv, other_of_9 }, 9, PlayerKind::mpv, 4 },
            { "no pid match: the only one of the kind", { playing_vlc, paused_mpv }, 99, PlayerKind::mpv, 3 },
            { "no pid match: the only playing one of the kind", { playing_vlc, paused_vlc }, 0, PlayerKind::vlc, 1 },
            { "no pid match, two playing: ambiguous",
                { playing_vlc, session("vlc", 10, PlaybackState::playing, 5, "") }, 0, PlayerKind::vlc,
                std::nullopt },
            { "no pid match, none playing: ambiguous", { paused_vlc, session("vlc", 10, PlaybackState::paused, 5, "") },
                0, PlayerKind::vlc, std::nullopt },
            { "no session of the kind", { playing_vlc }, 0, PlayerKind::mpv, std::nullopt },
            { "nothing at all", {}, 7, PlayerKind::vlc, std::nullopt },
        };
        for (const auto& c : cases) {
            auto chosen = choose_media_session(c.sessions, c.pid, c.kind);
            EXPECT_EQ(chosen ? chosen->position_us : std::nullopt, c.chosen) << c.what;
            EXPECT_EQ(chosen.has_value(), c.chosen.has_value()) << c.what;
        }
    }

    // The probe over fakes: the window in front, the other instances of its
    // player and the sessions on the bus.
    struct Probe {
        settings::AppSettings settings;
        SourceWindow window { "mpv", "movie.mkv - mpv", 42 };
        bool window_found = true;
        std::uint32_t instances = 1;
        std::optional<NowPlayingContext::Moravel> moravel;
        FakeSessions bus;
        NowPlayingContext::PlayerQueries players;
        int window_calls = 0;
        int instance_calls = 0;

        Probe() { settings.smart_rename_enabled = true; }
        O run(std::string_view source)
        {
            settings.smart_rename_source = std::string(source);
            NowPlayingContext context;
            context.source_window = [this]() -> std::optional<SourceWindow> {
                ++window_calls;
                return window_found ? std::optional(window) : std::nullopt;
            };
            context.foreign_windows = [this](PlayerKind) {
                ++instance_calls;
                return instances;
            };
            context.sessions = &bus;
            context.moravel = [this] { return moravel; };
            context.players = players;
            return probe_player_now_playing(settings, context);
        }
    };

    TEST(NowPlaying, NoQueryWithoutSmartRenameOrAKnownPlayer)
    {
        Probe off;
        off.settings.smart_rename_enabled = false;
        off.settings.smart_rename_source = "position";
        NowPlayingContext context;
        context.source_window = [&off] {
            ++off.window_calls;
            return std::optional(off.window);
        };
        context.sessions = &off.bus;
        EXPECT_EQ(probe_player_now_playing(off.settings, context), O());
        EXPECT_EQ(off.window_calls, 0);
        EXPECT_EQ(off.bus.calls, 0);

        for (std::string_view exe : { "firefox", "mpv-helper" }) {
            Probe other;
            other.window.exe_file = std::string(exe);
            EXPECT_EQ(other.run("position"), O()) << exe;
            EXPECT_EQ(other.bus.calls, 0) << exe;
            EXPECT_EQ(other.instance_calls, 0) << exe;
        }
        Probe none;
        none.window_found = false;
        EXPECT_EQ(none.run("position"), O());
        EXPECT_EQ(none.bus.calls, 0);
    }

    TEST(NowPlaying, MediaPlayerDecisions)
    {
        const std::string trip = "file:///home/u/Videos/Trip/movie.mkv";
        struct Case {
            std::string_view what;
            std::string exe;
            std::string title;
            std::uint32_t instances;
            std::expected<std::vector<MediaSession>, std::string> sessions;
            std::string_view source;
            O stem;
        };
        const Case cases[] = {
            { "mpv at 83.9 s", "mpv", "movie.mkv - mpv", 1,
                std::vector { session("mpv", 42, PlaybackState::playing, 83'900'000, trip) }, "position", "123" },
            { "name and position", "mpc-qt", "movie.mkv", 1,
                std::vector { session("mpcqt", 42, PlaybackState::playing, 83'000'000, trip) }, "filename_position",
                "movie_123" },
            { "folder and position", "mpc-qt", "movie.mkv", 1,
                std::vector { session("mpcqt", 42, PlaybackState::playing, 83'000'000, trip) }, "folder_position",
                "Trip_123" },
            { "a paused player still names", "vlc", "movie.mkv - VLC", 1,
                std::vector { session("vlc", 42, PlaybackState::paused, 7'000'000, trip) }, "filename_position",
                "movie_007" },
            { "a stopped player has no position", "vlc", "VLC", 1,
                std::vector { session("vlc", 42, PlaybackState::stopped, 7'000'000, trip) }, "position", O() },
            { "a position before the start is 0", "mpv", "movie.mkv - mpv", 1,
                std::vector { session("mpv", 42, PlaybackState::playing, -5'000'000, trip) }, "position", "000" },
            { "folder asked, none known", "mpv", "movie.mkv - mpv", 1,
                std::vector { session("mpv", 42, PlaybackState::playing, 83'000'000, "file:///movie.mkv") },
                "folder", O() },
            { "a stream is named by its artists and title", "vlc", "Song - VLC", 1,
                std::vector { session("vlc", 42, PlaybackState::playing, 1'000'000, "https://radio.example/live",
                    "Song", { "Ann", "Bo" }) },
                "filename", "Ann, Bo - Song" },
            { "a second instance showing another file", "mpc-qt", "other.mkv", 2,
                std::vector { session("mpcqt", 42, PlaybackState::playing, 83'000'000, trip) }, "position", O() },
            { "a second instance showing the file", "mpc-qt", "movie.mkv - mpc-qt", 2,
                std::vector { session("mpcqt", 42, PlaybackState::playing, 83'000'000, trip) }, "position", "123" },
            { "one instance: no title test", "mpc-qt", "other.mkv", 1,
                std::vector { session("mpcqt", 42, PlaybackState::playing, 83'000'000, trip) }, "position", "123" },
            { "no session of the window's process or kind", "mpv", "movie.mkv - mpv", 1,
                std::vector { session("vlc", 7, PlaybackState::playing, 83'000'000, trip) }, "position", O() },
            { "the bus cannot be reached", "mpv", "movie.mkv - mpv", 1,
                std::unexpected(std::string("media sessions: no bus")), "position", O() },
        };
        for (const auto& c : cases) {
            Probe p;
            p.window = { c.exe, c.title, 42 };
            p.instances = c.instances;
            p.bus.answer = c.sessions;
            EXPECT_EQ(p.run(c.source), c.stem) << c.what;
            EXPECT_EQ(p.bus.calls, 1) << c.what;
            EXPECT_EQ(p.bus.last_bound, now_playing_bound) << c.what;
        }
    }

    // A player without a session on the bus is asked in its own protocol.
    TEST(NowPlaying, PlayersOwnProtocolsAfterTheSessions)
    {
        const std::string mpc_page = R"(<p id="filepath">C:\Videos\Trip\movie.mkv</p><p id="position">83000</p>)";
        struct Case {
            std::string_view what;
            std::string exe, title;
            std::uint32_t instances;
            std::string_view source;
            O stem;
            int page_calls; // MPC or VLC pages asked for
        };
        const Case cases[] = {
            { "mpv's position", "mpv", "movie.mkv - mpv", 1, "position", "123", 0 },
            { "mpv's path", "mpv", "movie.mkv - mpv", 1, "folder_position", "Trip_123", 0 },
            { "MPC's name and position, one request each", "mpc-hc", "movie.mkv", 1, "filename_position", "movie_123", 2 },
            { "one MPC: no title test, no name asked", "mpc-hc", "other.mkv", 1, "position", "123", 1 },
            { "a second MPC showing another file", "mpc-hc", "other.mkv", 2, "position", O(), 2 },
            { "a second MPC showing the file", "mpc-hc", "movie.mkv - MPC", 2, "position", "123", 2 },
            { "VLC's page", "vlc", "VLC", 1, "filename_position", "clip_124", 2 },
        };
        for (const auto& c : cases) {
            Probe p;
            p.window = { c.exe, c.title, 42 };
            p.instances = c.instances;
            p.bus.answer = std::vector<MediaSession> {};
            int pages = 0;
            p.players.mpv_position_secs = [] { return std::optional<std::uint64_t>(83); };
            p.players.mpv_path = [] { return std::optional<std::string>("/home/u/Trip/movie.mkv"); };
            p.players.mpc_page = [&] {
                ++pages;
                return std::optional(mpc_page);
            };
            p.players.vlc_page = [&] {
                ++pages;
                return std::optional<std::string>("<time>84</time><info name='filename'>clip.mkv</info>");
            };
            EXPECT_EQ(p.run(c.source), c.stem) << c.what;
            EXPECT_EQ(pages, c.page_calls) << c.what;
        }
        // A session that belongs to the window wins: the protocol is not asked.
        Probe both;
        both.bus.answer = std::vector { session("mpv", 42, PlaybackState::playing, 7'000'000, "") };
        both.players.mpv_position_secs = [] { return std::optional<std::uint64_t>(83); };
        EXPECT_EQ(both.run("position"), "007");
    }

    TEST(NowPlaying, ViewerAndSiblingPlayerNames)
    {
        Probe viewer;
        viewer.window = { "neeview.exe", "photo.jpg [12/345] - NeeView", 5 };
        EXPECT_EQ(viewer.run("position"), "012");
        EXPECT_EQ(viewer.run("filename_position"), "photo_012");
        EXPECT_EQ(viewer.run("folder"), O());
        viewer.window.title = "Holiday > img_001.png - NeeView";
        EXPECT_EQ(viewer.run("folder"), "Holiday");
        EXPECT_EQ(viewer.bus.calls, 0);
        EXPECT_EQ(viewer.instance_calls, 0); // only media players are checked for second instances

        Probe sibling;
        sibling.window = { "moravel", "Moravel", 5 };
        EXPECT_EQ(sibling.run("position"), O()); // nothing published
        sibling.moravel = NowPlayingContext::Moravel { "video", 83, std::nullopt, "C:/v/clip.mp4", "v" };
        EXPECT_EQ(sibling.run("filename_position"), "clip_123");
        sibling.moravel = NowPlayingContext::Moravel { "image", std::nullopt, 4, "scan", "Album" };
        EXPECT_EQ(sibling.run("folder_position"), "Album_004");
    }

    // A title that reads as a path never takes the capture out of the save
    // folder: it is cleaned to one folder entry, or, when nothing is left,
    // the pattern names the capture.
    TEST(NowPlaying, HostileTitlesStayInTheSaveFolder)
    {
        ::setenv("TZ", "UTC", 1);
        ::tzset();
        testing::ScratchPlatform platform;
        platform.clock().set_wall(std::chrono::system_clock::time_point(std::chrono::seconds(1'714'979'289)));
        settings::AppSettings record;
        record.save_dir = platform.root() / "shots";
        record.image_format = "png";
        record.smart_rename_enabled = true;
        record.smart_rename_source = "filename";
        Probe p;
        p.window = { "vlc", "VLC", 42 };
        library::SaveContext context { .settings = [&record] { return record; },
            .folders = platform.platform().folders.get(),
            .clock = &platform.clock(),
            .bump_library_rev = {},
            .index_file = {},
            .media_name =
                [&p](const settings::AppSettings& settings) {
                    NowPlayingContext c;
                    c.source_window = [&p] { return std::optional(p.window); };
                    c.sessions = &p.bus;
                    return probe_player_now_playing(settings, c);
                },
            .error_line = {} };
        struct Case {
            std::string title;
            std::string_view file_name;
            bool from_media;
        };
        const Case cases[] = {
            { "../../../outside/evil", "__ .. .. outside evil.png", true },
            { "..", "2024-05-06_07-08-09.png", false },
            { "/", "2024-05-06_07-08-09-2.png", false },
        };
        for (const auto& c : cases) {
            p.bus.answer = std::vector { session("vlc", 42, PlaybackState::playing, 0, "http://x/", c.title) };
            auto image = pixels::RgbaImage::blank(2, 2);
            auto saved = library::save_capture_image(context, image);
            ASSERT_TRUE(saved) << c.title << ": " << saved.error();
            EXPECT_EQ(saved->path, *record.save_dir / c.file_name) << c.title;
            EXPECT_EQ(saved->named_from_media, c.from_media) << c.title;
        }
        std::size_t entries = 0;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(platform.root())) {
            if (entry.is_regular_file() && entry.path().extension() == ".png") {
                EXPECT_EQ(entry.path().parent_path(), *record.save_dir) << entry.path();
                ++entries;
            }
        }
        EXPECT_EQ(entries, 3u);
    }

}
}
