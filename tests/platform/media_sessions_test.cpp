#include "platform/media_sessions.h"

#include "players/now_playing.h"
#include "bus_object.h"
#include "needs.h"

#include <fmt/format.h>
#include <gio/gio.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace orvane::platform {
namespace {

    using namespace std::chrono_literals;

    constexpr const char* player_introspection = R"(<node>
      <interface name="org.mpris.MediaPlayer2.Player">
        <property name="PlaybackStatus" type="s" access="read"/>
        <property name="Position" type="x" access="read"/>
        <property name="Metadata" type="a{sv}" access="read"/>
      </interface>
    </node>)";

    struct Playing {
        std::string status;
        std::int64_t position_us = 0;
        std::string url;
        std::string title;
        std::vector<std::string> artists;
    };

    // A media player's session on the session bus.
    class FakePlayer {
    public:
        using Serving = orvane::testing::BusObject::Serving;

        FakePlayer(const std::string& bus_name, Playing playing, Serving serving = Serving::answers)
            : m_playing(std::move(playing))
            , m_object(bus_name, "/org/mpris/MediaPlayer2", player_introspection, &k_vtable, this, serving)
        {
        }

        bool owned() const { return m_object.owned(); }

    private:
        static GVariant* get_property(GDBusConnection*, const char*, const char*, const char*, const char* name,
            GError**, gpointer data)
        {
            const Playing& playing = static_cast<FakePlayer*>(data)->m_playing;
            std::string_view property = name;
            if (property == "PlaybackStatus")
                return g_variant_new_string(playing.status.c_str());
            if (property == "Position")
                return g_variant_new_int64(playing.position_us);
            GVariantBuilder metadata;
            g_variant_builder_init(&metadata, G_VARIANT_TYPE_VARDICT);
            g_variant_builder_add(&metadata, "{sv}", "mpris:trackid",
                g_variant_new_object_path("/org/orvane/test/track/1"));
            if (!playing.url.empty())
                g_variant_builder_add(&metadata, "{sv}", "xesam:url", g_variant_new_string(playing.url.c_str()));
            g_variant_builder_add(&metadata, "{sv}", "xesam:title", g_variant_new_string(playing.title.c_str()));
            std::vector<const char*> artists;
            for (const auto& artist : playing.artists)
                artists.push_back(artist.c_str());
            g_variant_builder_add(&metadata, "{sv}", "xesam:artist",
                g_variant_new_strv(artists.data(), gssize(artists.size())));
            return g_variant_builder_end(&metadata);
        }

        static constexpr GDBusInterfaceVTable k_vtable = { nullptr, &FakePlayer::get_property, nullptr, {} };

        Playing m_playing;
        orvane::testing::BusObject m_object; // last: it stops serving before the record goes
    };

    // Other test processes may publish sessions on the same bus at the same
    // time: a case looks only at its own players, named after its process.
    std::string own_name(std::string_view player)
    {
        return fmt::format("org.mpris.MediaPlayer2.{}.instance{}", player, ::getpid());
    }

    std::vector<MediaSession> own_sessions(const std::vector<MediaSession>& all, std::string_view player)
    {
        std::vector<MediaSession> own;
        std::copy_if(all.begin(), all.end(), std::back_inserter(own),
            [&](const MediaSession& s) { return s.player == player && s.pid == std::uint32_t(::getpid()); });
        return own;
    }

    TEST(MediaSessions, ReadsAPlayersSessionFromTheBus)
    {
        ASSERT_TRUE(orvane::testing::session_bus_available());
        FakePlayer player(own_name("orvanetestplayer"),
            { "Paused", 83'900'000, "file:///home/u/Videos/Trip/movie%20one.mkv", "Movie One", { "Ann", "Bo" } });
        ASSERT_TRUE(player.owned());
        auto sessions = make_linux_media_sessions();
        auto found = sessions->sessions(2000ms);
        ASSERT_TRUE(found) << found.error();
        auto own = own_sessions(*found, "orvanetestplayer");
        ASSERT_EQ(own.size(), 1u);
        EXPECT_EQ(own[0].state, PlaybackState::paused);
        EXPECT_EQ(own[0].position_us, 83'900'000);
        EXPECT_EQ(own[0].url, "file:///home/u/Videos/Trip/movie%20one.mkv");
        EXPECT_EQ(own[0].title, "Movie One");
        EXPECT_EQ(own[0].artists, (std::vector<std::string> { "Ann", "Bo" }));
    }

    // A player that holds its name and never answers costs the bound, not
    // the names of the players that do answer.
    TEST(MediaSessions, AHungPlayerDoesNotHideTheOthers)
    {
        ASSERT_TRUE(orvane::testing::session_bus_available());
        // Listed first: the names are read in their sorted order.
        FakePlayer hung(own_name("orvaneahung"), {}, FakePlayer::Serving::hangs);
        FakePlayer player(own_name("orvanezplayer"), { "Playing", 5'000'000, "", "Live" });
        ASSERT_TRUE(hung.owned() && player.owned());
        auto sessions = make_linux_media_sessions();
        auto found = sessions->sessions(600ms);
        ASSERT_TRUE(found) << found.error();
        EXPECT_TRUE(own_sessions(*found, "orvaneahung").empty());
        auto own = own_sessions(*found, "orvanezplayer");
        ASSERT_EQ(own.size(), 1u);
        EXPECT_EQ(own[0].state, PlaybackState::playing);
        EXPECT_EQ(own[0].title, "Live");
    }

    // The probe names a capture after the session of the window's process,
    // read from the real bus.
    TEST(MediaSessions, TheProbeNamesACaptureAfterTheWindowsSession)
    {
        ASSERT_TRUE(orvane::testing::session_bus_available());
        FakePlayer player(own_name("vlc"), { "Playing", 83'000'000, "file:///v/Trip/movie.mkv", "movie" });
        ASSERT_TRUE(player.owned());
        auto sessions = make_linux_media_sessions();
        settings::AppSettings settings;
        settings.smart_rename_enabled = true;
        players::NowPlayingContext context;
        context.source_window
            = [] { return std::optional(players::SourceWindow { "vlc", "movie.mkv - VLC", std::uint32_t(::getpid()) }); };
        context.sessions = sessions.get();
        for (auto [source, stem] : { std::pair { "filename_position", "movie_123" }, { "folder_position", "Trip_123" },
                 { "position", "123" } }) {
            settings.smart_rename_source = source;
            EXPECT_EQ(players::probe_player_now_playing(settings, context), stem) << source;
        }
    }

}
}
