#include "video/editor_desk.h"

#include "video/face.h"
#include "shell/shell.h"
#include "shell/window_labels.h"
#include "windowing/face.h"

#include <algorithm>
#include <cmath>

namespace orvane::video {

namespace {

    constexpr std::string_view label = shell::video_editor_label;

    int whole(double value) { return int(std::lround(value)); }

    std::optional<EditorGeom> logical_geom(shell::Shell& shell, std::string_view of)
    {
        // The toolkit's positions and sizes are logical pixels already.
        auto position = shell.window_position(of);
        auto size = shell.window_size(of);
        if (!position || !size)
            return std::nullopt;
        return EditorGeom { double(position->x), double(position->y), double(size->width), double(size->height) };
    }

    class ShellEditorDesk final : public EditorDesk {
    public:
        ShellEditorDesk(shell::Shell& shell, platform::WindowManager* manager, platform::ScreenGrab* screens,
            commands::StateRegistry& states)
            : m_shell(shell)
            , m_manager(manager)
            , m_screens(screens)
            , m_states(states)
        {
        }

        bool exists() override
        {
            return on_main<bool>([](shell::Shell& s) { return s.has_window(label); }).value_or(false);
        }

        std::expected<void, std::string> create(const EditorWindowSpec& spec) override
        {
            shell::WindowDefinition definition;
            definition.label = std::string(label);
            definition.url = "video-editor.html";
            definition.title = spec.title;
            definition.min_size = shell::Size { int(editor_min_w), int(editor_min_h) };
            definition.visible = false;
            definition.background_rgba = spec.background_rgba;
            if (spec.geom) {
                definition.size = { whole(spec.geom->w), whole(spec.geom->h) };
                definition.position = shell::Position { whole(spec.geom->x), whole(spec.geom->y) };
            } else {
                definition.size = { int(editor_fallback_w), int(editor_fallback_h) };
                definition.center = true;
            }
            auto made = on_main<std::expected<void, std::string>>(
                [definition](shell::Shell& s) { return s.create_window(definition); });
            if (!made)
                return std::unexpected("the window could not be made in time");
            return *made;
        }

        std::optional<EditorGeom> geom() override
        {
            return on_main<std::optional<EditorGeom>>([](shell::Shell& s) { return logical_geom(s, label); }).value_or(std::nullopt);
        }

        std::optional<EditorGeom> main_geom() override
        {
            return on_main<std::optional<EditorGeom>>([](shell::Shell& s) {
                return logical_geom(s, shell::main_window_label);
            }).value_or(std::nullopt);
        }

        void place(const EditorGeom& geom) override
        {
            on_main<bool>([geom](shell::Shell& s) {
                (void)s.set_window_position(label, { whole(geom.x), whole(geom.y) });
                (void)s.set_window_size(label, { whole(geom.w), whole(geom.h) });
                return true;
            });
        }

        bool visible() override
        {
            return on_main<bool>([](shell::Shell& s) { return s.is_window_visible(label).value_or(false); }).value_or(false);
        }

        bool maximized() override
        {
            return on_main<bool>([](shell::Shell& s) { return s.is_window_maximized(label).value_or(false); }).value_or(false);
        }

        void show() override
        {
            auto* states = &m_states;
            auto* manager = m_manager;
            on_main<bool>([states, manager](shell::Shell& s) {
                auto show = [&s] { (void)s.show_window(label); };
                auto* recorder = editor_recorder_seams(*states);
                bool shown = true;
                if (recorder && recorder->show_off_capture)
                    shown = recorder->show_off_capture(label, show);
                else
                    show();
                if (shown) {
                    (void)s.focus_window(label);
                    if (manager)
                        windowing::force_foreground(s, *manager, label);
                }
                return shown;
            });
        }

        void hide() override
        {
            on_main<bool>([](shell::Shell& s) { return s.hide_window(label).has_value(); });
        }

        void set_title(const std::string& title) override
        {
            on_main<bool>([title](shell::Shell& s) { return s.set_window_title(label, title).has_value(); });
        }

        void set_background(std::uint32_t rgba) override
        {
            on_main<bool>([rgba](shell::Shell& s) { return s.set_window_background(label, rgba).has_value(); });
        }

        std::vector<EditorMonitor> monitors() override
        {
            if (!m_screens)
                return {};
            auto monitors = m_screens->monitors();
            if (!monitors)
                return {};
            auto work = m_manager ? m_manager->work_area() : std::nullopt;
            double scale = on_main<double>([](shell::Shell& s) {
                auto factor = s.window_scale_factor(shell::main_window_label);
                return factor ? double(*factor) : 1.0;
            }).value_or(1.0);
            return editor_monitors(*monitors, work, scale);
        }

        std::expected<void, std::string> start_resize(ResizeEdge edge) override
        {
            shell::Shell::ResizeEdge which = shell::Shell::ResizeEdge::none;
            switch (edge) {
            case ResizeEdge::east: which = shell::Shell::ResizeEdge::east; break;
            case ResizeEdge::west: which = shell::Shell::ResizeEdge::west; break;
            case ResizeEdge::south: which = shell::Shell::ResizeEdge::south; break;
            case ResizeEdge::south_east: which = shell::Shell::ResizeEdge::south_east; break;
            case ResizeEdge::south_west: which = shell::Shell::ResizeEdge::south_west; break;
            case ResizeEdge::none: break;
            }
            auto started = on_main<std::expected<void, std::string>>(
                [which](shell::Shell& s) { return s.start_resizing_window(label, which); });
            if (!started)
                return std::unexpected("the resize could not start in time");
            return *started;
        }

    private:
        template<class T, class F>
        std::optional<T> on_main(F task)
        {
            auto* shell = &m_shell;
            return m_shell.call_on_main([shell, task = std::move(task)]() -> T { return task(*shell); });
        }

        shell::Shell& m_shell;
        platform::WindowManager* m_manager;
        platform::ScreenGrab* m_screens;
        commands::StateRegistry& m_states;
    };

}

std::vector<EditorMonitor> editor_monitors(const std::vector<platform::Monitor>& monitors,
    const std::optional<platform::ScreenRect>& work_area, double scale)
{
    scale = std::max(scale, 0.5);
    std::vector<EditorMonitor> out;
    for (const auto& m : monitors) {
        auto edges = platform::edges_of(m.rect);
        auto work = edges;
        if (work_area) {
            auto cut = platform::edges_of(*work_area);
            platform::ScreenEdges inside { std::max(edges.left, cut.left), std::max(edges.top, cut.top),
                std::min(edges.right, cut.right), std::min(edges.bottom, cut.bottom) };
            if (inside.width() > 0 && inside.height() > 0)
                work = inside;
        }
        auto logical = [scale](const platform::ScreenEdges& e) {
            return EditorGeom { e.left / scale, e.top / scale, e.width() / scale, e.height() / scale };
        };
        out.push_back({ logical(edges), logical(work), scale, m.primary });
    }
    return out;
}

std::unique_ptr<EditorDesk> make_shell_editor_desk(
    shell::Shell& shell, platform::WindowManager* manager, platform::ScreenGrab* screens, commands::StateRegistry& states)
{
    return std::make_unique<ShellEditorDesk>(shell, manager, screens, states);
}

}
