#include "video/save_commands.h"

#include "base/atomic_file.h"
#include "base/logs.h"
#include "commands/owner_13.generated.h"
#include "video/keep_segments.h"
#include "video/source_check.h"
#include "video/texts.h"
#include "windowing/face.h"

#include <fmt/format.h>

namespace orvane::video {

namespace {

    std::vector<Segment> segments_of(const std::vector<commands::KeepSegment>& page)
    {
        std::vector<Segment> out;
        for (const auto& s : page)
            out.push_back({ s.start_ms, s.end_ms });
        return out;
    }

    void remove_output(const fs::path& output)
    {
        std::error_code ignored;
        fs::remove(output, ignored);
    }

    commands::VideoSaveResult result_of(const fs::path& output, const KeepOutcome& kept)
    {
        commands::VideoSaveResult out;
        out.path = output.string();
        out.duration_ms = kept.duration_ms;
        out.transcoded = kept.transcoded;
        out.audio_dropped = kept.audio_dropped;
        out.audio_partly_dropped = kept.audio_partly_dropped;
        out.rebuilt = kept.rebuilt;
        return out;
    }

    // What both saves do around their conversion: the source checked, the
    // name reserved, the taskbar entry, the watchdog, the library told.
    struct SaveRun {
        commands::StateRegistry& states;
        std::shared_ptr<VideoEngine> engine;
        LibraryChanged library_changed;

        std::expected<fs::path, std::string> prepare(const std::string& source) const
        {
            return admit_video_source(states, *engine, source);
        }

        // The new file's name, reserved beside the source.
        std::expected<fs::path, std::string> reserve(const fs::path& source) const
        {
            auto [folder, stem] = output_place(source);
            return reserve_output_path(folder, stem, "_cut", "mp4", engine->english());
        }

        // The conversion writes the file it is handed: the hidden partial
        // sibling of `output` that reserves the name, renamed to it once whole, so
        // that neither a listing during the save nor a crash shows a
        // half-written video under the real name.
        template<class T>
        std::expected<T, std::string> run(std::string_view label, const fs::path& output, std::uint64_t material_ms,
            std::function<std::expected<T, std::string>(ConvertJob*, const fs::path&)> conversion) const
        {
            auto progress = windowing::taskbar_progress_begin(states, "cut");
            auto job = std::make_shared<ConvertJob>();
            const fs::path partial = base::partial_sibling(output);
            auto saved = run_save_job<T>(label, job, stall_limit_ms(material_ms), partial,
                [job, partial, conversion = std::move(conversion)] { return conversion(job.get(), partial); },
                engine->watch());
            if (saved) {
                if (auto placed = place_output(partial, output); !placed) {
                    base::geom_log(fmt::format("[video] save {}: rename failed: {}", label, placed.error()));
                    saved = std::unexpected(std::string(cannot_save.pick(engine->english())));
                }
            }
            if (saved && library_changed)
                library_changed();
            // The name was never given: only the partial file is ours.
            if (!saved)
                remove_output(partial);
            return saved;
        }
    };

}

std::pair<fs::path, std::string> output_place(const fs::path& source)
{
    fs::path folder = source.parent_path();
    std::string stem = source.stem().string();
    return { folder.empty() ? fs::path(".") : folder, stem.empty() ? std::string("video") : stem };
}

void fill_save_commands(commands::ModuleFill& fill, commands::StateRegistry& states, std::shared_ptr<VideoEngine> engine,
    LibraryChanged library_changed)
{
    using commands::Result;
    auto run = std::make_shared<SaveRun>(SaveRun { states, engine, std::move(library_changed) });
    ORVANE_BODY(fill, video_cut) = [run](commands::VideoCutArgs&& args) -> Result<commands::VideoSaveResult> {
        auto source = run->prepare(args.src);
        if (!source)
            return std::unexpected(source.error());
        auto segments = normalize_keep_segments(segments_of(args.segments));
        if (segments.empty())
            return std::unexpected(nothing_would_remain.pick(run->engine->english()));
        auto output = run->reserve(*source);
        if (!output)
            return std::unexpected(output.error());
        auto selection = AudioSelection::from_page(args.audio_tracks ? &*args.audio_tracks : nullptr);
        auto engine = run->engine;
        auto kept = run->run<KeepOutcome>("cut", *output, kept_length_ms(segments),
            [engine, source = *source, segments, selection](ConvertJob* job, const fs::path& written) {
                return keep_segments(source, written, segments, selection, job, engine->temps);
            });
        if (!kept)
            return std::unexpected(kept.error());
        auto result = result_of(*output, *kept);
        result.segment_actual_starts_ms = kept->segment_actual_starts_ms;
        return result;
    };
    ORVANE_BODY(fill, video_trim) = [run](commands::VideoTrimArgs&& args) -> Result<commands::VideoSaveResult> {
        auto source = run->prepare(args.src);
        if (!source)
            return std::unexpected(source.error());
        auto output = run->reserve(*source);
        if (!output)
            return std::unexpected(output.error());
        auto selection = AudioSelection::from_page(args.audio_tracks ? &*args.audio_tracks : nullptr);
        auto engine = run->engine;
        std::uint64_t start = args.start_ms, end = args.end_ms;
        auto kept = run->run<KeptRange>("trim", *output, end > start ? end - start : 0,
            [engine, source = *source, start, end, selection](ConvertJob* job, const fs::path& written) {
                return keep_range(source, written, start, end, selection, job, engine->temps);
            });
        if (!kept)
            return std::unexpected(kept.error());
        auto result = result_of(*output, kept->outcome);
        result.actual_start_ms = kept->actual_start_ms;
        return result;
    };
}

}
