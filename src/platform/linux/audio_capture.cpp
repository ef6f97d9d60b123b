#include "platform/audio_capture.h"

#include "platform/linux/capture_clock.h"

#include <pulse/error.h>
#include <pulse/pulseaudio.h>
#include <pulse/rtclock.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <mutex>
#include <optional>

namespace orvane::platform {

namespace {

    constexpr pa_usec_t connect_bound_us = 3'000'000;

    std::int64_t monotonic_us()
    {
        return std::chrono::duration_cast<std::chrono::microseconds>(
            std::chrono::steady_clock::now().time_since_epoch())
            .count();
    }

    std::string server_error(pa_context* context)
    {
        return "sound server: " + std::string(pa_strerror(pa_context_errno(context)));
    }

    std::string text_of(const char* value) { return value ? std::string(value) : std::string(); }

    // One connection to the server with a loop thread of its own. Every
    // member but the constructor and destructor runs with the loop locked.
    class Connection {
    public:
        explicit Connection(const std::string& app_name)
        {
            m_loop = pa_threaded_mainloop_new();
            m_context = pa_context_new(pa_threaded_mainloop_get_api(m_loop), app_name.c_str());
            pa_context_set_state_callback(m_context, &Connection::signal_loop, this);
        }

        ~Connection()
        {
            if (m_started)
                pa_threaded_mainloop_stop(m_loop);
            pa_context_disconnect(m_context);
            pa_context_unref(m_context);
            pa_threaded_mainloop_free(m_loop);
        }

        Connection(const Connection&) = delete;
        Connection& operator=(const Connection&) = delete;

        // Connects and starts the loop; the caller then holds the lock.
        std::expected<void, std::string> connect()
        {
            if (pa_context_connect(m_context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0)
                return std::unexpected(server_error(m_context));
            pa_threaded_mainloop_lock(m_loop);
            if (pa_threaded_mainloop_start(m_loop) < 0) {
                pa_threaded_mainloop_unlock(m_loop);
                return std::unexpected(std::string("sound server: the loop thread did not start"));
            }
            m_started = true;
            bool ready = wait_for([this] {
                auto state = pa_context_get_state(m_context);
                return state == PA_CONTEXT_READY || !PA_CONTEXT_IS_GOOD(state);
            });
            if (!ready || pa_context_get_state(m_context) != PA_CONTEXT_READY) {
                auto error = ready ? server_error(m_context) : std::string("sound server: no answer within 3 s");
                pa_threaded_mainloop_unlock(m_loop);
                return std::unexpected(error);
            }
            return {};
        }

        // Waits (lock held) until `done` holds or the bound passes.
        template<class Done> bool wait_for(Done done)
        {
            auto* api = pa_threaded_mainloop_get_api(m_loop);
            bool timed_out = false;
            struct Alarm {
                pa_threaded_mainloop* loop;
                bool* timed_out;
            } alarm { m_loop, &timed_out };
            auto* timer = pa_context_rttime_new(m_context, pa_rtclock_now() + connect_bound_us,
                [](pa_mainloop_api*, pa_time_event*, const struct timeval*, void* data) {
                    auto* a = static_cast<Alarm*>(data);
                    *a->timed_out = true;
                    pa_threaded_mainloop_signal(a->loop, 0);
                },
                &alarm);
            while (!done() && !timed_out)
                pa_threaded_mainloop_wait(m_loop);
            api->time_free(timer);
            return done();
        }

        bool wait_operation(pa_operation* operation)
        {
            if (!operation)
                return false;
            bool finished = wait_for([operation] { return pa_operation_get_state(operation) != PA_OPERATION_RUNNING; });
            pa_operation_unref(operation);
            return finished;
        }

        pa_threaded_mainloop* loop() const { return m_loop; }
        pa_context* context() const { return m_context; }
        void lock() { pa_threaded_mainloop_lock(m_loop); }
        void unlock() { pa_threaded_mainloop_unlock(m_loop); }

        static void signal_loop(pa_context*, void* data)
        {
            pa_threaded_mainloop_signal(static_cast<Connection*>(data)->m_loop, 0);
        }

    private:
        pa_threaded_mainloop* m_loop = nullptr;
        pa_context* m_context = nullptr;
        bool m_started = false;
    };

    struct Listing {
        Connection* connection;
        AudioEndpointList list;
        std::string default_sink;
        std::string default_source;
    };

    std::string property(const pa_proplist* properties, const char* key)
    {
        return text_of(pa_proplist_gets(properties, key));
    }

    bool hands_free_of(const pa_proplist* properties)
    {
        auto profile = property(properties, "bluetooth.protocol");
        if (profile.empty())
            profile = property(properties, "api.bluez5.profile");
        if (profile.empty())
            profile = property(properties, "device.profile.name");
        return is_call_profile(property(properties, "device.bus"), profile);
    }

    std::expected<AudioEndpointList, std::string> list_on(Connection& connection)
    {
        Listing listing { &connection, {}, {}, {} };
        auto* context = connection.context();
        bool listed = connection.wait_operation(pa_context_get_server_info(
            context,
            [](pa_context*, const pa_server_info* info, void* data) {
                auto* l = static_cast<Listing*>(data);
                if (info) {
                    l->default_sink = text_of(info->default_sink_name);
                    l->default_source = text_of(info->default_source_name);
                }
                pa_threaded_mainloop_signal(l->connection->loop(), 0);
            },
            &listing));
        listed = listed
            && connection.wait_operation(pa_context_get_sink_info_list(
                context,
                [](pa_context*, const pa_sink_info* info, int eol, void* data) {
                    auto* l = static_cast<Listing*>(data);
                    if (eol == 0 && info)
                        l->list.outputs.push_back({ text_of(info->name), text_of(info->description), false });
                    pa_threaded_mainloop_signal(l->connection->loop(), 0);
                },
                &listing));
        listed = listed
            && connection.wait_operation(pa_context_get_source_info_list(
                context,
                [](pa_context*, const pa_source_info* info, int eol, void* data) {
                    auto* l = static_cast<Listing*>(data);
                    if (eol == 0 && info && info->monitor_of_sink == PA_INVALID_INDEX)
                        l->list.inputs.push_back(
                            { text_of(info->name), text_of(info->description), hands_free_of(info->proplist) });
                    pa_threaded_mainloop_signal(l->connection->loop(), 0);
                },
                &listing));
        if (!listed)
            return std::unexpected(server_error(context));
        auto present = [](const std::vector<AudioEndpoint>& devices, const std::string& id) {
            for (const auto& device : devices)
                if (device.id == id)
                    return id;
            return std::string();
        };
        // A default that names a monitor (an input set to an output's sound)
        // is no microphone, so it is no default input either.
        listing.list.default_output = present(listing.list.outputs, listing.default_sink);
        listing.list.default_input = present(listing.list.inputs, listing.default_source);
        return listing.list;
    }

    class PulseWatch final : public AudioWatch {
    public:
        PulseWatch(std::unique_ptr<Connection> connection, std::function<void()> changed)
            : m_connection(std::move(connection))
            , m_changed(std::move(changed))
        {
        }

        ~PulseWatch() override
        {
            m_connection->lock();
            pa_context_set_subscribe_callback(m_connection->context(), nullptr, nullptr);
            m_connection->unlock();
        }

        std::expected<void, std::string> subscribe()
        {
            auto* context = m_connection->context();
            pa_context_set_subscribe_callback(
                context,
                [](pa_context*, pa_subscription_event_type_t type, uint32_t, void* data) {
                    auto kind = type & PA_SUBSCRIPTION_EVENT_TYPE_MASK;
                    if (kind == PA_SUBSCRIPTION_EVENT_NEW || kind == PA_SUBSCRIPTION_EVENT_REMOVE
                        || (type & PA_SUBSCRIPTION_EVENT_FACILITY_MASK) == PA_SUBSCRIPTION_EVENT_SERVER)
                        static_cast<PulseWatch*>(data)->m_changed();
                },
                this);
            auto mask = pa_subscription_mask_t(PA_SUBSCRIPTION_MASK_SINK | PA_SUBSCRIPTION_MASK_SOURCE | PA_SUBSCRIPTION_MASK_SERVER);
            // The answer must wake the waiting loop: without a callback that
            // signals it, the wait lasts until the connection's bound.
            auto answered = [](pa_context*, int, void* data) {
                pa_threaded_mainloop_signal(static_cast<Connection*>(data)->loop(), 0);
            };
            if (!m_connection->wait_operation(pa_context_subscribe(context, mask, answered, m_connection.get())))
                return std::unexpected(server_error(context));
            return {};
        }

    private:
        std::unique_ptr<Connection> m_connection;
        std::function<void()> m_changed;
    };

    class PulseStream final : public AudioStream {
    public:
        PulseStream(std::unique_ptr<Connection> connection, AudioStreamRequest request,
            std::function<void(const CapturedAudio&)> on_audio)
            : m_connection(std::move(connection))
            , m_request(std::move(request))
            , m_on_audio(std::move(on_audio))
            , m_clock(m_request.sample_rate_hz)
        {
        }

        ~PulseStream() override { close(); }

        const std::string& device_id() const override { return m_device; }

        void close() override
        {
            if (!m_stream)
                return;
            m_connection->lock();
            pa_stream_set_read_callback(m_stream, nullptr, nullptr);
            pa_stream_set_state_callback(m_stream, nullptr, nullptr);
            pa_stream_set_overflow_callback(m_stream, nullptr, nullptr);
            if (m_timing_asked) {
                pa_operation_cancel(m_timing_asked);
                pa_operation_unref(m_timing_asked);
                m_timing_asked = nullptr;
            }
            pa_stream_disconnect(m_stream);
            pa_stream_unref(m_stream);
            m_stream = nullptr;
            m_connection->unlock();
            // Stopping the loop thread is what guarantees no callback runs later.
            m_connection.reset();
        }

        // Lock held.
        std::expected<void, std::string> open(const std::string& source)
        {
            auto* context = m_connection->context();
            pa_sample_spec spec {};
            spec.format = PA_SAMPLE_FLOAT32NE;
            spec.rate = std::uint32_t(m_request.sample_rate_hz);
            spec.channels = std::uint8_t(m_request.channels);
            pa_channel_map map {};
            pa_channel_map_init_extend(&map, spec.channels, PA_CHANNEL_MAP_DEFAULT);
            // A recording's role: the server's role rules (ducking others,
            // corking them, filters for calls) act on the phone role, which
            // a recording must not carry, and leave this one alone.
            pa_proplist* properties = pa_proplist_new();
            pa_proplist_sets(properties, PA_PROP_MEDIA_ROLE, "production");
            pa_proplist_sets(properties, PA_PROP_FILTER_SUPPRESS, "echo-cancel");
            m_stream = pa_stream_new_with_proplist(context, "recording", &spec, &map, properties);
            pa_proplist_free(properties);
            if (!m_stream)
                return std::unexpected(server_error(context));
            pa_stream_set_state_callback(
                m_stream, [](pa_stream*, void* data) { pa_threaded_mainloop_signal(static_cast<PulseStream*>(data)->m_connection->loop(), 0); }, this);
            pa_stream_set_read_callback(
                m_stream, [](pa_stream*, size_t, void* data) { static_cast<PulseStream*>(data)->read(); }, this);
            // Samples lost to an overrun: what follows starts a new stretch.
            pa_stream_set_overflow_callback(
                m_stream, [](pa_stream*, void* data) { static_cast<PulseStream*>(data)->m_clock.lost(); }, this);
            pa_buffer_attr attr {};
            attr.maxlength = std::uint32_t(-1);
            attr.fragsize = std::uint32_t(pa_usec_to_bytes(pa_usec_t(m_request.block_ms) * 1000, &spec));
            auto flags = pa_stream_flags_t(PA_STREAM_ADJUST_LATENCY | PA_STREAM_AUTO_TIMING_UPDATE | PA_STREAM_INTERPOLATE_TIMING);
            if (pa_stream_connect_record(m_stream, source.empty() ? nullptr : source.c_str(), &attr, flags) < 0)
                return std::unexpected(server_error(context));
            bool settled = m_connection->wait_for([this] {
                auto state = pa_stream_get_state(m_stream);
                return state == PA_STREAM_READY || !PA_STREAM_IS_GOOD(state);
            });
            if (!settled)
                return std::unexpected(std::string("sound server: no answer within 3 s"));
            if (pa_stream_get_state(m_stream) != PA_STREAM_READY)
                return std::unexpected("no such device: " + (m_request.device_id.empty() ? source : m_request.device_id));
            m_device = text_of(pa_stream_get_device_name(m_stream));
            return {};
        }

    private:
        // On the loop thread.
        void read()
        {
            const void* data = nullptr;
            size_t bytes = 0;
            while (pa_stream_readable_size(m_stream) > 0) {
                if (pa_stream_peek(m_stream, &data, &bytes) < 0 || bytes == 0)
                    return;
                if (data)
                    deliver(static_cast<const float*>(data), bytes / sizeof(float));
                else // a hole: the stamps move past the frames left out
                    m_clock.skip(std::int64_t(bytes / sizeof(float)) / m_request.channels);
                pa_stream_drop(m_stream);
            }
        }

        void deliver(const float* samples, std::size_t count)
        {
            const auto frames = std::int64_t(count) / m_request.channels;
            const std::int64_t now = monotonic_us();
            m_on_audio({ m_clock.stamp(frames, captured_at(now), now), m_request.sample_rate_hz, m_request.channels,
                std::span<const float>(samples, std::size_t(frames * m_request.channels)) });
        }

        // When the block being read was captured, on the monotonic clock,
        // from the server's last timing: where the stream's writing stood
        // then, what the source still held and, for a monitor, what its
        // output had yet to play. The first timing the server sends is taken
        // as the stream connects, before any sound reached it, with the
        // output's latency of before this stream asked for its own; trusted,
        // it stamps the first few hundred ms tens or hundreds of ms early, and the
        // library's interpolation, which never lets the stream's time go
        // back, keeps that error on after the next update. So only timing
        // taken once sound flowed counts, and blocks read before it ask for it.
        std::optional<std::int64_t> captured_at(std::int64_t now)
        {
            const pa_timing_info* timing = pa_stream_get_timing_info(m_stream);
            if (!timing || timing->write_index <= 0 || timing->write_index_corrupt || timing->read_index_corrupt) {
                ask_timing();
                return std::nullopt;
            }
            const pa_sample_spec* spec = pa_stream_get_sample_spec(m_stream);
            auto position_us = [spec](std::int64_t bytes) { return std::int64_t(pa_bytes_to_usec(std::uint64_t(bytes), spec)); };
            // The timing's stamp is on the wall clock: its age moves it over.
            const std::int64_t taken = now - std::int64_t(pa_timeval_age(&timing->timestamp));
            const std::int64_t heard_then = position_us(timing->write_index) + std::int64_t(timing->transport_usec)
                + std::int64_t(timing->source_usec) - std::int64_t(timing->sink_usec);
            return taken + position_us(std::max<std::int64_t>(timing->read_index, 0)) - heard_then;
        }

        // One question at a time, asked again while the answers predate the sound.
        void ask_timing()
        {
            if (m_timing_asked && pa_operation_get_state(m_timing_asked) == PA_OPERATION_RUNNING)
                return;
            if (m_timing_asked)
                pa_operation_unref(m_timing_asked);
            m_timing_asked = pa_stream_update_timing_info(m_stream, nullptr, nullptr);
        }

        std::unique_ptr<Connection> m_connection;
        AudioStreamRequest m_request;
        std::function<void(const CapturedAudio&)> m_on_audio;
        pa_stream* m_stream = nullptr;
        std::string m_device;
        CaptureClock m_clock;
        pa_operation* m_timing_asked = nullptr;
    };

    // The monitor of output `id` (empty: the default output's).
    std::expected<std::string, std::string> monitor_of(Connection& connection, const std::string& id)
    {
        struct Found {
            Connection* connection;
            std::string monitor;
        } found { &connection, {} };
        auto* context = connection.context();
        auto on_sink = [](pa_context*, const pa_sink_info* info, int eol, void* data) {
            auto* f = static_cast<Found*>(data);
            if (eol == 0 && info)
                f->monitor = text_of(info->monitor_source_name);
            pa_threaded_mainloop_signal(f->connection->loop(), 0);
        };
        std::string sink = id;
        if (sink.empty()) {
            auto list = list_on(connection);
            if (!list)
                return std::unexpected(list.error());
            if (list->default_output.empty())
                return std::unexpected(std::string("no such device: default output"));
            sink = list->default_output;
        }
        connection.wait_operation(pa_context_get_sink_info_by_name(context, sink.c_str(), on_sink, &found));
        if (found.monitor.empty())
            return std::unexpected("no such device: " + sink);
        return found.monitor;
    }

    class PulseAudioCapture final : public AudioCapture {
    public:
        explicit PulseAudioCapture(std::string app_name)
            : m_app_name(std::move(app_name))
        {
        }

        std::expected<AudioEndpointList, std::string> list_endpoints() override
        {
            Connection connection(m_app_name);
            if (auto connected = connection.connect(); !connected)
                return std::unexpected(connected.error());
            auto list = list_on(connection);
            connection.unlock();
            return list;
        }

        std::expected<std::unique_ptr<AudioWatch>, std::string> watch_endpoints(std::function<void()> changed) override
        {
            auto connection = std::make_unique<Connection>(m_app_name);
            if (auto connected = connection->connect(); !connected)
                return std::unexpected(connected.error());
            auto* raw = connection.get();
            auto watch = std::make_unique<PulseWatch>(std::move(connection), std::move(changed));
            auto subscribed = watch->subscribe();
            raw->unlock();
            if (!subscribed)
                return std::unexpected(subscribed.error());
            return watch;
        }

        std::expected<OutputVolume, std::string> output_volume(const std::string& id) override
        {
            Connection connection(m_app_name);
            if (auto connected = connection.connect(); !connected)
                return std::unexpected(connected.error());
            std::string sink = id;
            if (sink.empty()) {
                auto list = list_on(connection);
                if (!list || list->default_output.empty()) {
                    connection.unlock();
                    return std::unexpected(list ? std::string("no such device: default output") : list.error());
                }
                sink = list->default_output;
            }
            struct Found {
                Connection* connection;
                std::optional<OutputVolume> volume;
            } found { &connection, std::nullopt };
            connection.wait_operation(pa_context_get_sink_info_by_name(
                connection.context(), sink.c_str(),
                [](pa_context*, const pa_sink_info* info, int eol, void* data) {
                    auto* f = static_cast<Found*>(data);
                    if (eol == 0 && info) {
                        const pa_volume_t loudest = pa_cvolume_max(&info->volume);
                        OutputVolume v;
                        v.id = text_of(info->name);
                        v.scalar = float(pa_sw_volume_to_linear(loudest));
                        v.volume_db = loudest == PA_VOLUME_MUTED ? -INFINITY : float(pa_sw_volume_to_dB(loudest));
                        v.muted = info->mute != 0;
                        v.hardware = (info->flags & PA_SINK_HW_VOLUME_CTRL) != 0;
                        f->volume = v;
                    }
                    pa_threaded_mainloop_signal(f->connection->loop(), 0);
                },
                &found));
            connection.unlock();
            if (!found.volume)
                return std::unexpected("no such device: " + sink);
            return *found.volume;
        }

        std::expected<std::unique_ptr<AudioStream>, std::string> open_stream(
            const AudioStreamRequest& request, std::function<void(const CapturedAudio&)> on_audio) override
        {
            if (request.flow == AudioFlow::none || request.channels < 1 || request.channels > 8
                || request.sample_rate_hz < 8000 || request.sample_rate_hz > 192000 || request.block_ms < 1)
                return std::unexpected(std::string("audio stream: unusable request"));
            auto connection = std::make_unique<Connection>(m_app_name);
            if (auto connected = connection->connect(); !connected)
                return std::unexpected(connected.error());
            auto* raw = connection.get();
            std::string source = request.device_id;
            if (request.flow == AudioFlow::output) {
                auto monitor = monitor_of(*raw, request.device_id);
                if (!monitor) {
                    raw->unlock();
                    return std::unexpected(monitor.error());
                }
                source = *monitor;
            }
            auto stream = std::make_unique<PulseStream>(std::move(connection), request, std::move(on_audio));
            auto opened = stream->open(source);
            raw->unlock();
            if (!opened)
                return std::unexpected(opened.error());
            return stream;
        }

    private:
        std::string m_app_name;
    };

}

bool is_call_profile(std::string_view bus, std::string_view profile)
{
    if (bus != "bluetooth")
        return false;
    for (std::string_view call : { "headset_head_unit", "handsfree_head_unit", "headset_audio_gateway",
             "handsfree_audio_gateway", "hsp", "hfp", "headset-head-unit" })
        if (profile.starts_with(call))
            return true;
    return false;
}

std::unique_ptr<AudioCapture> make_linux_audio_capture(std::string app_name)
{
    return std::make_unique<PulseAudioCapture>(std::move(app_name));
}

}
