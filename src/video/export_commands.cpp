#include "video/export_commands.h"

#include "base/atomic_file.h"
#include "commands/events.generated.h"
#include "commands/owner_13.generated.h"
#include "video/exports.h"
#include "video/probes.h"
#include "video/source_check.h"
#include "video/texts.h"
#include "windowing/face.h"

#include <chrono>
#include <mutex>

namespace orvane::video {

namespace {

    using Clock = std::chrono::steady_clock;
    constexpr auto progress_spacing = std::chrono::milliseconds(120);

    // The page hears an export's progress at most every 120 ms; the taskbar
    // at every frame.
    class ProgressReport {
    public:
        ProgressReport(commands::EventSink& events, shell::ProgressScope scope)
            : m_events(events)
            , m_scope(std::move(scope))
        {
        }
        void frame(std::uint64_t done, std::uint64_t total)
        {
            std::lock_guard lock(m_mutex);
            if (m_ended)
                return;
            m_scope.set(done, total);
            auto now = Clock::now();
            if (now - m_last < progress_spacing)
                return;
            m_last = now;
            emit(done, total);
        }
        void emit(std::uint64_t done, std::uint64_t total)
        {
            commands::emit(m_events, commands::event::video_export_progress, commands::ExportProgress { done, total });
        }
        // The taskbar entry goes before the answer, even while a cancelled
        // export's worker still runs; that worker reports nothing more.
        void end()
        {
            std::lock_guard lock(m_mutex);
            m_scope.end();
            m_ended = true;
        }

    private:
        commands::EventSink& m_events;
        shell::ProgressScope m_scope;
        std::mutex m_mutex;
        Clock::time_point m_last = Clock::now();
        bool m_ended = false;
    };

    struct ExportRequest {
        ExportKind kind;
        std::string src;
        std::optional<std::uint64_t> start_ms;
        std::optional<std::uint64_t> end_ms;
        std::optional<std::vector<commands::KeepSegment>> segments;
        std::optional<std::uint32_t> fps;
        std::optional<std::uint32_t> max_width;
    };

    std::expected<std::string, std::string> export_clip(commands::StateRegistry& states, const std::shared_ptr<VideoEngine>& engine,
        commands::EventSink& events, const LibraryChanged& library_changed, ExportRequest request)
    {
        auto admitted = admit_video_source(states, *engine, request.src);
        if (!admitted)
            return std::unexpected(admitted.error());
        std::vector<Segment> segments;
        if (request.segments) {
            for (const auto& s : *request.segments)
                segments.push_back({ s.start_ms, s.end_ms });
            segments = normalize_keep_segments(std::move(segments));
            if (segments.empty())
                return std::unexpected(nothing_would_remain.pick(engine->english()));
        }
        const fs::path& source = *admitted;
        auto [folder, stem] = output_place(source);
        const bool gif = request.kind == ExportKind::gif;
        auto report = std::make_shared<ProgressReport>(events, windowing::taskbar_progress_begin(states, "export"));
        auto output = reserve_output_path(folder, stem, "", gif ? "gif" : "webp", engine->english());
        if (!output) {
            report->end();
            return std::unexpected(output.error());
        }
        auto options = settle_export(request.start_ms, request.end_ms, std::move(segments), request.fps, request.max_width);
        std::uint64_t material = export_material_ms(options, request.start_ms, [&] {
            auto probed = probe_video(source);
            return probed ? probed->duration_ms : 0;
        });
        auto job = std::make_shared<ConvertJob>();
        // The watch follows (and on failure removes) the file being written:
        // the name stays free until the finished file takes it.
        auto saved = run_save_watch(gif ? "gif" : "webp", job, stall_limit_ms(material), base::partial_sibling(*output),
            [kind = request.kind, source, output = *output, options, job, report] {
                return export_animation(kind, source, output, options, job.get(),
                    [report](std::uint64_t done, std::uint64_t total) { report->frame(done, total); });
            },
            engine->watch());
        report->end();
        if (!saved)
            return std::unexpected(saved.error());
        report->emit(1, 1);
        if (library_changed)
            library_changed();
        return output->string();
    }

}

void fill_export_commands(commands::ModuleFill& fill, commands::StateRegistry& states, std::shared_ptr<VideoEngine> engine,
    commands::EventSink& events, LibraryChanged library_changed)
{
    using commands::Result;
    auto* registry = &states;
    auto* sink = &events;
    ORVANE_BODY(fill, video_export_gif) = [registry, engine, sink, library_changed](commands::VideoExportGifArgs&& a) -> Result<std::string> {
        return export_clip(*registry, engine, *sink, library_changed,
            { ExportKind::gif, std::move(a.src), a.start_ms, a.end_ms, std::move(a.segments), a.fps, a.max_width });
    };
    ORVANE_BODY(fill, video_export_webp) = [registry, engine, sink, library_changed](commands::VideoExportWebpArgs&& a) -> Result<std::string> {
        return export_clip(*registry, engine, *sink, library_changed,
            { ExportKind::webp, std::move(a.src), a.start_ms, a.end_ms, std::move(a.segments), a.fps, a.max_width });
    };
}

}
