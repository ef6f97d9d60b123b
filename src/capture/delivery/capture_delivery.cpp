#include "capture/delivery/capture_delivery.h"

#include "base/threads.h"
#include "json/text.h"

#include <fmt/format.h>

#include <chrono>
#include <cstdio>
#include <future>
#include <system_error>
#include <thread>

namespace orvane::capture {

CaptureHints::CaptureHints(Sink sink)
    : m_sink(std::move(sink))
{
}

std::uint64_t CaptureHints::begin_capture_hint()
{
    std::uint64_t generation = m_generation.fetch_add(1) + 1;
    if (m_sink)
        m_sink(HintEvent::capture_begin, generation);
    return generation;
}

void CaptureHints::settle_capture_hint(std::uint64_t generation)
{
    if (m_sink)
        m_sink(HintEvent::capture_settled, generation);
}

namespace {

    void write_line(const std::function<void(std::string_view)>& sink, std::FILE* stream, const std::string& line)
    {
        if (sink)
            sink(line);
        else
            std::fprintf(stream, "%s\n", line.c_str());
    }

    settings::AppSettings settings_of(const DeliveryContext& context)
    {
        return context.save.settings ? context.save.settings() : settings::AppSettings {};
    }

    void flash_and_sound(const DeliveryContext& context, const settings::AppSettings& settings)
    {
        if (!context.seams.feedback)
            return;
        context.seams.feedback->flash(settings);
        if (settings.feedback_sound)
            context.seams.feedback->shutter_sound();
    }

    bool dock_takes(const DeliveryContext& context, const RgbaImage& image)
    {
        return context.seams.dock_add_capture && context.seams.dock_add_capture(image);
    }

    std::optional<std::string> label_of(const library::SavedCapture& saved)
    {
        if (!saved.named_from_media)
            return std::nullopt;
        return json::to_valid_utf8(saved.path.filename().string());
    }

    struct TimedSave {
        std::expected<library::SavedCapture, std::string> saved;
        long long elapsed_ms = 0;
    };

    TimedSave timed_save(const DeliveryContext& context, const RgbaImage& image)
    {
        auto started = std::chrono::steady_clock::now();
        auto saved = library::save_capture_image(context.save, image);
        auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
        return { std::move(saved), elapsed.count() };
    }

    // A capture that could not be written shows so in its shot toast; with
    // the toast switched off the user learns of it from a notification.
    void tell_unsaved(const DeliveryContext& context, const settings::AppSettings& settings, std::string_view error)
    {
        if (settings.feedback_thumbnail || !context.seams.notify)
            return;
        bool const english = settings.language == "en";
        context.seams.notify(english ? "Couldn't save the capture" : "キャプチャを保存できませんでした", error);
    }

    void toast(const DeliveryContext& context, std::shared_ptr<const RgbaImage> image,
        std::optional<std::string> label, const std::optional<std::filesystem::path>& path)
    {
        if (!context.seams.feedback)
            return;
        std::optional<std::string> path_text;
        if (path)
            path_text = json::to_valid_utf8(path->string());
        context.seams.feedback->show_shot_toast(std::move(image), std::move(label), std::move(path_text));
    }

    // The save, clipboard and toast of a region or scroll capture: the toast
    // follows the written file.
    Delivered save_copy_and_toast(const DeliveryContext& context, const settings::AppSettings& settings,
        std::shared_ptr<const RgbaImage> image, std::string_view kind, std::string_view saved_format,
        std::string_view error_format)
    {
        flash_and_sound(context, settings);
        TimedSave result = timed_save(context, *image);
        write_line(context.seams.geom_line, stderr, fmt::format("[save] {} saved in {}ms", kind, result.elapsed_ms));
        Delivered delivered;
        std::optional<std::string> label;
        if (result.saved) {
            write_line(context.seams.out_line, stdout, fmt::format(fmt::runtime(saved_format), kind,
                                                             json::to_valid_utf8(result.saved->path.string())));
            label = label_of(*result.saved);
            delivered.path = result.saved->path;
        } else {
            write_line(
                context.seams.error_line, stderr, fmt::format(fmt::runtime(error_format), kind, result.saved.error()));
        }
        if (settings.auto_clipboard && context.seams.copy_image_to_clipboard)
            context.seams.copy_image_to_clipboard(image, kind);
        toast(context, image, std::move(label), delivered.path);
        if (!result.saved)
            tell_unsaved(context, settings, result.saved.error());
        return delivered;
    }

    // The region and scroll deliveries: the dock, or the save with its copy
    // and toast; then the generation is settled either way.
    Delivered deliver_and_settle(const DeliveryContext& context, std::uint64_t generation, RgbaImage image,
        std::string_view kind, std::string_view saved_format, std::string_view error_format)
    {
        settings::AppSettings settings = settings_of(context);
        Delivered delivered;
        if (dock_takes(context, image)) {
            flash_and_sound(context, settings);
            delivered.taken_by_dock = true;
        } else {
            delivered = save_copy_and_toast(context, settings, std::make_shared<const RgbaImage>(std::move(image)),
                kind, saved_format, error_format);
        }
        if (context.hints)
            context.hints->settle_capture_hint(generation);
        return delivered;
    }

}

Delivered deliver_region(const DeliveryContext& context, std::uint64_t generation, const RgbaImage& image, PixelRect rect)
{
    // An empty source still delivers one pixel rather than a 0×0 image no
    // encoder takes.
    RgbaImage cropped = RgbaImage::blank(1, 1);
    if (image.width > 0 && image.height > 0) {
        PixelRect inside = clamp_to_image(rect, image.width, image.height);
        cropped = crop(image, inside.x, inside.y, inside.width, inside.height);
    }
    // "{1}" skips the kind: the region's lines have their own wording.
    return deliver_and_settle(context, generation, std::move(cropped), "region", "[capture] Region saved: {1}",
        "[capture] {0} save error: {1}");
}

std::expected<void, std::string> start_capture_thread(
    base::TaskGroup* jobs, std::string name, std::function<void()> job)
{
    if (!jobs)
        return base::spawn_named(std::move(name), std::move(job));
    // The group's own start would drop the job unseen when no thread can be
    // made; the caller answers that.
    try {
        jobs->start_unnamed([name = std::move(name), job = std::move(job)] {
            base::name_current_thread(name);
            job();
        });
    } catch (const std::system_error& error) {
        return std::unexpected(std::string(error.what()));
    }
    return {};
}

std::expected<void, std::string> start_region_result_thread(
    std::shared_ptr<const DeliveryContext> context, std::uint64_t generation, RgbaImage image, PixelRect rect)
{
    auto started = start_capture_thread(
        context->jobs, "ov-region-result", [context, generation, image = std::move(image), rect]() mutable {
            try {
                deliver_region(*context, generation, image, rect);
            } catch (const std::exception& error) {
                write_line(context->seams.error_line, stderr,
                    fmt::format("[capture] region result thread failed: {}", error.what()));
                if (context->hints)
                    context->hints->settle_capture_hint(generation);
            }
        });
    if (!started) {
        if (context->hints)
            context->hints->settle_capture_hint(generation);
        return std::unexpected(fmt::format("could not start the region result thread: {}", started.error()));
    }
    return {};
}

Delivered deliver_screen_capture(const DeliveryContext& context, RgbaImage image, std::string_view kind)
{
    if (context.source_window) {
        ForegroundOwner owner = context.seams.foreground ? context.seams.foreground() : ForegroundOwner {};
        bool other_program = owner.window != 0 && owner.pid != 0 && owner.pid != context.own_pid;
        context.source_window->store(other_program ? owner.window : 0);
    }
    settings::AppSettings settings = settings_of(context);
    Delivered delivered;
    // Only a dock that took the image keeps it; one that is missing,
    // refuses or fails leaves the capture to be saved as with the dock off.
    if (settings.capture_dock && dock_takes(context, image)) {
        flash_and_sound(context, settings);
        delivered.taken_by_dock = true;
        return delivered;
    }
    auto shared = std::make_shared<const RgbaImage>(std::move(image));
    flash_and_sound(context, settings);

    // The file is written beside the clipboard copy; the toast waits for it
    // because only the write knows which name was free.
    std::string kind_text(kind);
    auto save = [&context, shared, kind_text] {
        TimedSave result = timed_save(context, *shared);
        write_line(
            context.seams.geom_line, stderr, fmt::format("[save] {} saved in {}ms", kind_text, result.elapsed_ms));
        return std::move(result.saved);
    };
    std::packaged_task<std::expected<library::SavedCapture, std::string>()> task(save);
    auto pending = task.get_future();
    std::thread writer;
    try {
        writer = std::thread([&task, kind_text] {
            base::name_current_thread("ov-save-" + kind_text);
            task();
        });
    } catch (const std::system_error&) {
        task(); // no thread to spare: write here
    }
    if (settings.auto_clipboard && context.seams.copy_image_to_clipboard)
        context.seams.copy_image_to_clipboard(shared, kind);
    auto saved = pending.get();
    if (writer.joinable())
        writer.join();
    std::optional<std::string> label;
    if (saved) {
        delivered.path = saved->path;
        label = label_of(*saved);
    }
    toast(context, shared, std::move(label), delivered.path);
    if (!saved)
        tell_unsaved(context, settings, saved.error());
    return delivered;
}

Delivered deliver_scroll_capture(const DeliveryContext& context, RgbaImage image, std::string_view kind)
{
    std::uint64_t generation = context.hints ? context.hints->begin_capture_hint() : 0;
    return deliver_and_settle(context, generation, std::move(image), kind, "[{}] saved: {}", "[{}] save error: {}");
}

}
