#include "commands/module.h"
#include "hud/audio_prewarm.h"
#include "hud/face.h"
#include "hud/level_monitor.h"
#include "hud/module.h"
#include "hud/recording_audio.h"
#include "hud/sound_server.h"
#include "needs.h"
#include "platform/audio_capture.h"
#include "platform/fakes.h"
#include "settings/save_settings.h"
#include "settings/settings_effects.h"

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <gtest/gtest.h>
#include <mutex>
#include <thread>

namespace orvane::hud {
namespace {

    using namespace std::chrono_literals;
    using Steady = std::chrono::steady_clock;

    // Polls `done` every 10 ms until it holds or `bound` passes.
    template<class Done> bool eventually(Done done, std::chrono::milliseconds bound = 5000ms)
    {
        auto until = Steady::now() + bound;
        while (!done()) {
            if (Steady::now() > until)
                return false;
            std::this_thread::sleep_for(10ms);
        }
        return true;
    }

    // What a feed delivered, per track.
    struct Received {
        std::mutex mutex;
        std::vector<recorder::AudioChunk> chunks;

        void add(recorder::AudioChunk&& chunk)
        {
            std::lock_guard lock(mutex);
            chunks.push_back(std::move(chunk));
        }
        // The peak of a track's samples from chunk `from` on.
        float peak(int track, std::size_t from = 0)
        {
            std::lock_guard lock(mutex);
            float out = 0;
            for (std::size_t i = from; i < chunks.size(); ++i)
                if (chunks[i].track == track)
                    for (float s : chunks[i].samples)
                        out = std::max(out, std::fabs(s));
            return out;
        }
        std::size_t count()
        {
            std::lock_guard lock(mutex);
            return chunks.size();
        }
    };

    class SoundServerTest : public ::testing::Test {
    protected:
        void SetUp() override
        {
            ASSERT_TRUE(testing::tool_available("pulseaudio"));
            ASSERT_TRUE(testing::tool_available("pacat"));
            ASSERT_TRUE(testing::tool_available("pactl"));
            server = std::make_unique<testing::SoundServer>();
            ASSERT_TRUE(server->up()) << "the test's PulseAudio daemon did not start";
            capture = platform::make_linux_audio_capture("orvane-test");
        }

        FeedOptions options(bool system, bool mic, MicLayout layout)
        {
            FeedOptions out;
            out.system = system;
            out.mic = mic;
            out.layout = layout;
            return out;
        }

        std::unique_ptr<testing::SoundServer> server;
        std::unique_ptr<platform::AudioCapture> capture;
        AudioState state;
    };

    TEST_F(SoundServerTest, ListsOutputsAndMicsWithDefaultsAndSeesADeviceAdded)
    {
        auto devices = capture->list_endpoints();
        ASSERT_TRUE(devices) << devices.error();
        ASSERT_EQ(devices->outputs.size(), 1u);
        EXPECT_EQ(devices->outputs[0].id, testing::test_sink);
        EXPECT_EQ(devices->outputs[0].name, "Test-output");
        // The sink's monitor is not a microphone.
        ASSERT_EQ(devices->inputs.size(), 1u);
        EXPECT_EQ(devices->inputs[0].id, testing::test_mic);
        EXPECT_FALSE(devices->inputs[0].hands_free);
        EXPECT_EQ(devices->default_output, testing::test_sink);
        EXPECT_EQ(devices->default_input, testing::test_mic);

        std::mutex mutex;
        std::condition_variable changed;
        int changes = 0;
        auto watch = capture->watch_endpoints([&] {
            std::lock_guard lock(mutex);
            ++changes;
            changed.notify_all();
        });
        ASSERT_TRUE(watch) << watch.error();
        ASSERT_EQ(server->pactl({ "load-module", "module-null-sink", "sink_name=ov_second",
                      "sink_properties=device.description=Second-output" }),
            0);
        {
            std::unique_lock lock(mutex);
            EXPECT_TRUE(changed.wait_for(lock, 5s, [&] { return changes > 0; })) << "no change reported";
        }
        auto after = capture->list_endpoints();
        ASSERT_TRUE(after);
        ASSERT_EQ(after->outputs.size(), 2u);
        EXPECT_EQ(after->outputs[1].name, "Second-output");
        EXPECT_EQ(after->default_output, testing::test_sink);
    }

    TEST_F(SoundServerTest, OpeningAMissingDeviceFailsWithItsName)
    {
        auto stream = capture->open_stream({ .flow = platform::AudioFlow::output, .device_id = "ov_absent" }, [](auto&) {});
        ASSERT_FALSE(stream);
        EXPECT_EQ(stream.error(), "no such device: ov_absent");
        auto mic = capture->open_stream({ .flow = platform::AudioFlow::input, .device_id = "ov_absent_mic" }, [](auto&) {});
        ASSERT_FALSE(mic);
        EXPECT_EQ(mic.error(), "no such device: ov_absent_mic");
    }

    TEST_F(SoundServerTest, SystemSoundArrivesInStampedChunksMovesTheMeterAndStopsOnMute)
    {
        RecordingAudioFeed feed(*capture, state, options(true, false, MicLayout::separate));
        Received received;
        ASSERT_TRUE(feed.start([&](recorder::AudioChunk&& chunk) { received.add(std::move(chunk)); }));
        EXPECT_EQ(feed.track_count(), 1);
        EXPECT_TRUE(state.has_sys);
        EXPECT_FALSE(state.has_mic);
        EXPECT_TRUE(state.recording());

        server->play(testing::tone(440, 4.0, 0.5f));
        ASSERT_TRUE(eventually([&] { return received.peak(0) > 0.4f; })) << "the tone never arrived";
        EXPECT_GT(state.level_sys.load(), 0.3f);
        EXPECT_LE(received.peak(0), 0.51f);

        state.sys_muted = true;
        // Once the chunks captured before the switch are through, only silence comes, and the meter falls to 0.
        ASSERT_TRUE(eventually([&] { return state.level_sys.load() == 0.0f; })) << "the meter kept moving";
        auto from = received.count();
        ASSERT_TRUE(eventually([&] { return received.count() > from + 20; }));
        EXPECT_EQ(received.peak(0, from), 0.0f);
        feed.stop();

        EXPECT_FALSE(state.recording());
        EXPECT_FALSE(state.has_sys);
        EXPECT_EQ(state.level_sys.load(), 0.0f);
        // Stamps follow the samples: a chunk never starts before the previous
        // one ended (a gap the server made may show as a jump forward).
        std::lock_guard lock(received.mutex);
        ASSERT_GT(received.chunks.size(), 50u);
        for (std::size_t i = 1; i < received.chunks.size(); ++i) {
            const auto& before = received.chunks[i - 1];
            auto end_us = before.pts_us + std::int64_t(before.samples.size() / 2) * 1'000'000 / 48000;
            EXPECT_GE(received.chunks[i].pts_us, end_us - 1000) << "chunk " << i << " overlaps the one before";
            EXPECT_EQ(received.chunks[i].sample_rate_hz, 48000);
            EXPECT_EQ(received.chunks[i].channels, 2);
        }
        auto now_us = std::chrono::duration_cast<std::chrono::microseconds>(Steady::now().time_since_epoch()).count();
        // A stamp is the sound's capture time, which lags its reading by the
        // stream's latency (over half a second on an idle server's monitor);
        // another clock would be off by far more than the bound.
        EXPECT_LT(std::llabs(now_us - received.chunks.back().pts_us), 2'000'000) << "stamps are not on the monotonic clock";
    }

    TEST_F(SoundServerTest, StampsKeepTheSoundsRealTimingWhenTheCallbacksStall)
    {
        // Clicks one second apart once the stream's figures have settled (an
        // idle output's first figures are its idle latency); the stream's
        // thread stalls for 150 ms every 100 blocks, as on a loaded machine.
        constexpr int clicks = 6;
        std::vector<float> track(std::size_t(clicks + 6) * 48000 * 2, 0.0f);
        for (int c = 0; c < clicks; ++c)
            for (std::size_t i = 0; i < 96 * 2; ++i)
                track[std::size_t(c + 5) * 48000 * 2 + i] = 0.9f;
        std::mutex mutex;
        std::vector<std::int64_t> onsets;
        std::int64_t quiet_until = 0;
        int blocks = 0;
        auto stream = capture->open_stream({ .flow = platform::AudioFlow::output }, [&](const platform::CapturedAudio& audio) {
            {
                std::lock_guard lock(mutex);
                for (std::size_t frame = 0; frame * 2 < audio.samples.size(); ++frame) {
                    auto at = audio.pts_us + std::int64_t(frame) * 1'000'000 / 48000;
                    if (audio.samples[frame * 2] > 0.5f && at > quiet_until) {
                        onsets.push_back(at);
                        quiet_until = at + 500'000;
                    }
                }
            }
            if (++blocks % 100 == 0)
                std::this_thread::sleep_for(150ms);
        });
        ASSERT_TRUE(stream) << stream.error();
        server->play(track, 2000);
        ASSERT_TRUE(eventually([&] {
            std::lock_guard lock(mutex);
            return onsets.size() >= std::size_t(clicks);
        }, 20000ms)) << "not every click arrived";
        (*stream)->close();
        std::lock_guard lock(mutex);
        for (std::size_t k = 1; k < onsets.size(); ++k)
            EXPECT_LE(std::llabs(onsets[k] - onsets[0] - std::int64_t(k) * 1'000'000), 15'000)
                << "click " << k << " is stamped off its real time";
    }

    TEST_F(SoundServerTest, SoundAlreadyPlayingIsStampedAtItsRealTimeFromTheStreamsFirstBlocks)
    {
        // Clicks every 250 ms from a player with a long buffer, playing for a
        // while before the stream opens: the output's latency is then the
        // player's, and the stream asks it down as it connects (a capture
        // that opens just before, as the monitor check does, would leave it
        // low). Every click's stamp, the first ones too, must lie where the
        // sound's own count puts it against the last one.
        constexpr std::int64_t period_us = 250'000;
        constexpr std::size_t period_frames = 12'000;
        std::vector<float> track(std::size_t(20) * 48000 * 2, 0.0f);
        for (std::size_t at = 0; at + period_frames <= track.size() / 2; at += period_frames)
            for (std::size_t i = 0; i < 96 * 2; ++i)
                track[at * 2 + i] = 0.9f;
        server->play(track, 2000);
        std::this_thread::sleep_for(1500ms);
        std::mutex mutex;
        std::vector<std::int64_t> onsets;
        std::int64_t frames = 0;
        std::int64_t quiet_until = 0;
        auto stream = capture->open_stream({ .flow = platform::AudioFlow::output }, [&](const platform::CapturedAudio& audio) {
            std::lock_guard lock(mutex);
            for (std::size_t frame = 0; frame * 2 < audio.samples.size(); ++frame, ++frames)
                if (audio.samples[frame * 2] > 0.5f && frames >= quiet_until) {
                    onsets.push_back(audio.pts_us + std::int64_t(frame) * 1'000'000 / 48000);
                    quiet_until = frames + std::int64_t(period_frames / 2);
                }
        });
        ASSERT_TRUE(stream) << stream.error();
        constexpr std::size_t clicks = 40; // 10 s
        ASSERT_TRUE(eventually([&] {
            std::lock_guard lock(mutex);
            return onsets.size() >= clicks;
        }, 20000ms)) << "not every click arrived";
        (*stream)->close();
        std::lock_guard lock(mutex);
        const std::int64_t last = onsets[clicks - 1];
        for (std::size_t k = 0; k < clicks; ++k)
            EXPECT_LE(std::llabs(onsets[k] - (last - std::int64_t(clicks - 1 - k) * period_us)), 15'000)
                << "click " << k << " (" << double(onsets[k] - onsets[0]) / 1000 << " ms in) is stamped off its real time";
    }

    TEST_F(SoundServerTest, TheOutputsVolumeIsCheckedAtTheStartAndWhatItTookIsBroughtBack)
    {
        struct Case {
            const char* what;
            std::vector<std::string> volume;
            std::string note;
        };
        const Case cases[] = {
            { "an output at zero", { "set-sink-volume", testing::test_sink, "0" }, "at zero volume" },
            { "a muted output", { "set-sink-mute", testing::test_sink, "1" }, "is muted" },
        };
        for (const auto& c : cases) {
            ASSERT_EQ(server->pactl(c.volume), 0) << c.what;
            RecordingAudioFeed feed(*capture, state, options(true, false, MicLayout::separate));
            ASSERT_TRUE(feed.start([](recorder::AudioChunk&&) {})) << c.what;
            ASSERT_TRUE(feed.system_note()) << c.what;
            EXPECT_NE(feed.system_note()->find(c.note), std::string::npos) << c.what << ": " << *feed.system_note();
            EXPECT_NE(feed.system_note()->find(testing::test_sink), std::string::npos) << *feed.system_note();
            feed.stop();
        }

        // The null sink scales its samples, so its monitor hears the volume:
        // at 50 % (-18 dB) a tone of 0.5 would arrive at 0.06 and is brought
        // back to 0.5.
        ASSERT_EQ(server->pactl({ "set-sink-mute", testing::test_sink, "0" }), 0);
        ASSERT_EQ(server->pactl({ "set-sink-volume", testing::test_sink, "50%" }), 0);
        VolumeChecks checks;
        RecordingAudioFeed feed(*capture, state, options(true, false, MicLayout::separate), &checks);
        Received received;
        ASSERT_TRUE(feed.start([&](recorder::AudioChunk&& chunk) { received.add(std::move(chunk)); }));
        EXPECT_FALSE(feed.system_note());
        server->play(testing::tone(440, 3.0, 0.5f));
        ASSERT_TRUE(eventually([&] { return received.peak(0) > 0.4f; })) << "the volume was not brought back: "
                                                                         << received.peak(0);
        EXPECT_LE(received.peak(0), 0.52f);
        feed.stop();

        // A verdict that the capture comes before the volume leaves it as it is.
        // The first tone may still be playing: stopped, so that it does not
        // add to the level this part reads.
        server->stop_playing();
        checks.keep(testing::test_sink, Tap::before_volume);
        RecordingAudioFeed before(*capture, state, options(true, false, MicLayout::separate), &checks);
        Received plain;
        ASSERT_TRUE(before.start([&](recorder::AudioChunk&& chunk) { plain.add(std::move(chunk)); }));
        server->play(testing::tone(440, 3.0, 0.5f));
        ASSERT_TRUE(eventually([&] { return plain.peak(0) > 0.04f; }));
        std::this_thread::sleep_for(500ms);
        EXPECT_LT(plain.peak(0), 0.1f);
        before.stop();
    }

    TEST_F(SoundServerTest, APrewarmedFeedDeliversAtOnceOnStartAndNothingHeardBefore)
    {
        std::atomic<int> made { 0 };
        MakePrewarmFeed make = [&](const settings::AppSettings& chosen) {
            ++made;
            auto chosen_options = feed_options(chosen, MicLayout::separate);
            return std::make_unique<RecordingAudioFeed>(*capture, state, *chosen_options);
        };
        struct Case {
            const char* what;
            std::string mode;
            std::string format;
            bool feed;
        };
        const Case cases[] = {
            { "the mic opens when recording starts", "system_mic", "mp4", false },
            { "a mic alone too", "mic", "mp4", false },
            { "a format without sound", "system", "gif", false },
            { "the system sound for an MP4", "system", "mp4", true },
        };
        for (const auto& c : cases) {
            settings::AppSettings chosen;
            chosen.video_capture_audio = c.mode;
            chosen.video_format = c.format;
            made = 0;
            // The desktop plays already, and goes on through the standby.
            if (c.feed) {
                server->play(testing::tone(440, 6.0, 0.5f));
                ASSERT_TRUE(server->monitor_hears(5s)) << c.what;
            }
            auto feed = join_prewarmed_audio(spawn_audio_prewarm(chosen, make, "standby"));
            EXPECT_EQ(bool(feed), c.feed) << c.what;
            EXPECT_EQ(made.load(), c.feed ? 1 : 0) << c.what;
            if (!feed)
                continue;
            EXPECT_FALSE(state.recording()) << "a pre-warmed feed is no recording yet";
            // Sound during the standby, long enough for the stream's stamps
            // to settle.
            std::this_thread::sleep_for(3000ms);

            std::mutex mutex;
            std::optional<Steady::time_point> first;
            std::int64_t earliest_us = INT64_MAX;
            const auto started = Steady::now();
            const auto started_us = std::chrono::duration_cast<std::chrono::microseconds>(started.time_since_epoch()).count();
            ASSERT_TRUE(feed->start([&](recorder::AudioChunk&& chunk) {
                std::lock_guard lock(mutex);
                if (!first)
                    first = Steady::now();
                earliest_us = std::min(earliest_us, chunk.pts_us);
            }));
            EXPECT_LT(Steady::now() - started, 50ms) << "the start waited for the devices";
            EXPECT_TRUE(state.recording());
            ASSERT_TRUE(eventually([&] {
                std::lock_guard lock(mutex);
                return first.has_value();
            }, 1000ms));
            std::this_thread::sleep_for(200ms);
            feed->stop();
            std::lock_guard lock(mutex);
            EXPECT_LT(*first - started, 100ms) << "the first chunk came late";
            EXPECT_GT(earliest_us, started_us - 60'000) << "sound from before the start reached the recording";
        }

        // A standby's pre-warm is taken once; stopping an empty standby is harmless.
        StandbyAudio standby;
        settings::AppSettings chosen;
        standby.keep(spawn_audio_prewarm(chosen, make, "standby"));
        auto taken = standby.take();
        ASSERT_TRUE(taken);
        EXPECT_FALSE(standby.take());
        standby.stop();
        auto feed = join_prewarmed_audio(std::move(*taken));
        ASSERT_TRUE(feed);
        feed->stop();
    }

    struct LayoutCase {
        const char* what;
        MicLayout layout;
        int tracks;
        int mic_track;
    };

    TEST_F(SoundServerTest, TheMicGoesToItsOwnTrackOrIntoTheSystemSoundAsTheLayoutSays)
    {
        for (auto c : { LayoutCase { "separate", MicLayout::separate, 2, 1 }, LayoutCase { "mixed", MicLayout::mixed, 1, 0 } }) {
            AudioState local;
            RecordingAudioFeed feed(*capture, local, options(true, true, c.layout));
            Received received;
            ASSERT_TRUE(feed.start([&](recorder::AudioChunk&& chunk) { received.add(std::move(chunk)); })) << c.what;
            EXPECT_EQ(feed.track_count(), c.tracks) << c.what;
            EXPECT_TRUE(local.has_mic) << c.what;
            // Only the microphone hears anything: the system sound stays silent.
            std::thread voice([&] { server->speak(testing::tone(300, 1.5, 0.6f)); });
            bool heard = eventually([&] { return received.peak(c.mic_track) > 0.5f; });
            voice.join();
            feed.stop();
            EXPECT_TRUE(heard) << c.what << ": the mic never reached track " << c.mic_track;
            if (c.layout == MicLayout::separate) {
                EXPECT_EQ(received.peak(0), 0.0f) << "the mic leaked into the system track";
            }
            std::lock_guard lock(received.mutex);
            for (const auto& chunk : received.chunks)
                EXPECT_LT(chunk.track, c.tracks) << c.what;
        }
    }

    TEST_F(SoundServerTest, AMissingSystemOutputLeavesTheMicRecordingAndNoSourceAtAllFails)
    {
        auto mic_only = options(true, true, MicLayout::separate);
        mic_only.system_device = "ov_absent"; // an unplugged choice falls back to the default...
        RecordingAudioFeed fallback(*capture, state, mic_only);
        ASSERT_TRUE(fallback.start([](recorder::AudioChunk&&) {}));
        EXPECT_TRUE(state.has_sys);
        fallback.stop();

        // ...but with no output at all, the mic still records.
        ASSERT_EQ(server->pactl({ "unload-module", "module-null-sink" }), 0);
        RecordingAudioFeed feed(*capture, state, options(true, true, MicLayout::separate));
        ASSERT_TRUE(feed.start([](recorder::AudioChunk&&) {}));
        EXPECT_FALSE(state.has_sys);
        EXPECT_TRUE(state.has_mic);
        feed.stop();

        ASSERT_EQ(server->pactl({ "unload-module", "module-pipe-source" }), 0);
        RecordingAudioFeed silent(*capture, state, options(true, true, MicLayout::separate));
        auto refused = silent.start([](recorder::AudioChunk&&) {});
        ASSERT_FALSE(refused);
        EXPECT_TRUE(refused.error().starts_with("audio unavailable: endpoint: no default")) << refused.error();
        EXPECT_FALSE(state.recording());
    }

    TEST_F(SoundServerTest, TheLevelMonitorRunsWhilePolledAndHandsOverToARecording)
    {
        std::mutex settings_mutex;
        settings::AppSettings saved;
        saved.video_capture_audio = "system";
        auto save_mode = [&](const char* mode) {
            std::lock_guard lock(settings_mutex);
            saved.video_capture_audio = mode;
        };
        auto& clock = platform::system_clock();
        LevelMonitor monitor(*capture, state, clock, [&] {
            std::lock_guard lock(settings_mutex);
            return saved;
        });
        auto first = monitor.poll(false);
        EXPECT_FALSE(first.recording);
        server->play(testing::tone(440, 6.0, 0.8f));
        ASSERT_TRUE(eventually([&] {
            auto levels = monitor.poll(false);
            return levels.has_sys && levels.sys > 0.5;
        })) << "the meter never moved";
        EXPECT_FALSE(monitor.poll(false).has_mic);

        // A reset ends this monitor; the next poll starts one with the settings as they are then.
        save_mode("none");
        monitor.poll(true);
        ASSERT_TRUE(eventually([&] { return !monitor.running(); }));
        auto fresh = monitor.poll(false);
        EXPECT_TRUE(monitor.running());
        ASSERT_TRUE(eventually([&] { return state.level_sys.load() == 0.0f; }));
        EXPECT_FALSE(fresh.has_sys);

        // A change saved after the page's reset poll (the page resets first,
        // the save lands later) still reaches the meters: the stale monitor ends
        // while polls go on, and the next one opens the saved choice.
        save_mode("system");
        ASSERT_TRUE(eventually([&] {
            monitor.poll(false);
            return monitor.has_sys();
        })) << "the monitor kept the settings it started with";

        // A recording takes the meters: polls answer its values and the monitor ends.
        monitor.poll(true);
        ASSERT_TRUE(eventually([&] { return !monitor.running(); }));
        RecordingAudioFeed feed(*capture, state, options(true, false, MicLayout::separate));
        ASSERT_TRUE(feed.start([](recorder::AudioChunk&&) {}));
        auto during = monitor.poll(false);
        EXPECT_TRUE(during.recording);
        EXPECT_TRUE(during.has_sys);
        EXPECT_FALSE(monitor.running());
        feed.stop();

        // Polls that stop for more than 2 s end the monitor and zero the meters.
        monitor.poll(false);
        ASSERT_TRUE(monitor.running());
        EXPECT_TRUE(eventually([&] { return !monitor.running(); }, 4000ms));
        EXPECT_EQ(state.level_sys.load(), 0.0f);
    }

    // A settings save during a recording reaches what is recorded, and one
    // that changes the audio choice while the meters run ends their monitor:
    // both through the slots the audio module fills.
    TEST_F(SoundServerTest, ASavesGainsReachTheRecordingAndAnAudioChangeRestartsTheMeters)
    {
        commands::StateRegistry states;
        // Still: a monitor ends only when something ends it, never by idling.
        orvane::testing::FakeClock clock;
        settings::SettingsEffects effects;
        commands::Bodies bodies;
        commands::ModuleFill fill(bodies, { .effects = &effects, .states = &states });
        fill.begin("hud", module_owner);
        fill_module(fill, { .capture = capture.get(), .clock = clock, .states = states });
        ASSERT_TRUE(fill.result()) << fill.result().error();

        settings::AppSettings record;
        record.video_capture_audio = "system";
        auto feed = make_recording_audio_feed(states, record, MicLayout::separate);
        ASSERT_TRUE(feed);
        Received received;
        ASSERT_TRUE(feed->start([&](recorder::AudioChunk&& chunk) { received.add(std::move(chunk)); }));
        server->play(testing::tone(440, 8.0, 0.2f));
        ASSERT_TRUE(eventually([&] { return received.peak(0) > 0.15f; })) << "the tone never arrived";
        EXPECT_LT(received.peak(0), 0.25f);

        effects.call(settings::effect::publish_live_audio_mix, settings::live_audio_mix_word(300, 100, false));
        auto from = received.count();
        EXPECT_TRUE(eventually([&] { return received.peak(0, from) > 0.5f; }))
            << "the recording kept its gain: " << received.peak(0, from);
        feed->stop();

        auto* audio = states.get<HudAudio>();
        ASSERT_TRUE(audio);
        audio->monitor.poll(false);
        ASSERT_TRUE(audio->monitor.running());
        effects.call(settings::effect::restart_level_monitor);
        EXPECT_TRUE(eventually([&] { return !audio->monitor.running(); })) << "the monitor kept its devices";
    }

}
}
