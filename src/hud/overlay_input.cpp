#include "hud/overlay_input.h"

#include "base/threads.h"

#include <algorithm>
#include <array>
#include <set>
#include <string_view>

namespace orvane::hud {

namespace {

    using recorder::KeystrokeMode;
    using namespace std::chrono_literals;

    enum class KeyKind {
        none,
        named, // always a label
        typed, // a letter or digit: in the shortcuts mode only with Ctrl, Alt or Win
        punctuation, // only in the every-key mode
    };

    struct KeyRow {
        std::uint32_t key;
        std::string_view label;
    };

    constexpr std::array named_keys {
        KeyRow { 0xff0d, "Enter" },
        KeyRow { 0xff8d, "Enter" }, // the keypad's
        KeyRow { 0xff1b, "Esc" },
        KeyRow { 0xff09, "Tab" },
        KeyRow { 0xff08, "Backspace" },
        KeyRow { 0xffff, "Delete" },
        KeyRow { 0xff63, "Insert" },
        KeyRow { 0xff50, "Home" },
        KeyRow { 0xff57, "End" },
        KeyRow { 0xff55, "PageUp" },
        KeyRow { 0xff56, "PageDown" },
        KeyRow { 0xff51, "←" },
        KeyRow { 0xff52, "↑" },
        KeyRow { 0xff53, "→" },
        KeyRow { 0xff54, "↓" },
        KeyRow { 0x20, "Space" },
        KeyRow { 0xffbe, "F1" },
        KeyRow { 0xffbf, "F2" },
        KeyRow { 0xffc0, "F3" },
        KeyRow { 0xffc1, "F4" },
        KeyRow { 0xffc2, "F5" },
        KeyRow { 0xffc3, "F6" },
        KeyRow { 0xffc4, "F7" },
        KeyRow { 0xffc5, "F8" },
        KeyRow { 0xffc6, "F9" },
        KeyRow { 0xffc7, "F10" },
        KeyRow { 0xffc8, "F11" },
        KeyRow { 0xffc9, "F12" },
    };

    // Each key is named by its own legend; those of the Japanese layout's
    // keys right of the letters are the ones listed.
    constexpr std::array punctuation_keys {
        KeyRow { ',', "," },
        KeyRow { '.', "." },
        KeyRow { '-', "-" },
        KeyRow { '/', "/" },
        KeyRow { ':', ":" },
        KeyRow { ';', ";" },
        KeyRow { '[', "[" },
        KeyRow { ']', "]" },
        KeyRow { '^', "^" },
        KeyRow { '@', "@" },
    };

    constexpr std::uint32_t shift_l = 0xffe1, shift_r = 0xffe2, control_l = 0xffe3, control_r = 0xffe4;
    constexpr std::uint32_t meta_l = 0xffe7, meta_r = 0xffe8, alt_l = 0xffe9, alt_r = 0xffea;
    constexpr std::uint32_t super_l = 0xffeb, super_r = 0xffec;

    std::pair<KeyKind, std::string> key_name(std::uint32_t key)
    {
        for (const auto& row : named_keys)
            if (row.key == key)
                return { KeyKind::named, std::string(row.label) };
        if (key >= 'a' && key <= 'z')
            return { KeyKind::typed, std::string(1, char(key - 'a' + 'A')) };
        if (key >= '0' && key <= '9')
            return { KeyKind::typed, std::string(1, char(key)) };
        for (const auto& row : punctuation_keys)
            if (row.key == key)
                return { KeyKind::punctuation, std::string(row.label) };
        return { KeyKind::none, {} };
    }

    template<class List> void prune(List& labels, OverlayClock::time_point now)
    {
        std::erase_if(labels, [now](const KeyLabel& label) {
            return std::chrono::duration_cast<std::chrono::milliseconds>(now - label.at) > label_life;
        });
        if (labels.size() > labels_shown)
            labels.erase(labels.begin(), labels.end() - std::ptrdiff_t(labels_shown));
    }

}

bool is_modifier_key(std::uint32_t key)
{
    return key == shift_l || key == shift_r || key == control_l || key == control_r || key == meta_l || key == meta_r
        || key == alt_l || key == alt_r || key == super_l || key == super_r;
}

std::optional<std::string> key_label(std::uint32_t key, HeldModifiers held, KeystrokeMode mode)
{
    if (mode == KeystrokeMode::none || is_modifier_key(key))
        return std::nullopt;
    auto [kind, name] = key_name(key);
    if (kind == KeyKind::none || (kind == KeyKind::punctuation && mode != KeystrokeMode::all))
        return std::nullopt;
    if (kind == KeyKind::typed && mode == KeystrokeMode::shortcuts && !held.ctrl && !held.alt && !held.win)
        return std::nullopt;
    std::string label;
    for (auto [down, text] : { std::pair { held.ctrl, "Ctrl" }, { held.alt, "Alt" }, { held.win, "Win" }, { held.shift, "Shift" } })
        if (down)
            label.append(text).append("+");
    return label + name;
}

void add_key_label(OverlayInputs& inputs, std::string text, OverlayClock::time_point now)
{
    std::lock_guard lock(inputs.label_mutex);
    inputs.labels.push_back({ std::move(text), now });
    prune(inputs.labels, now);
}

std::string current_key_labels(OverlayInputs& inputs, OverlayClock::time_point now)
{
    std::lock_guard lock(inputs.label_mutex);
    prune(inputs.labels, now);
    std::string caption;
    for (const auto& label : inputs.labels) {
        if (!caption.empty())
            caption += "   ";
        caption += label.text;
    }
    return caption;
}

bool point_over_target(platform::PointedWindows& windows, std::uint64_t target, std::int32_t x, std::int32_t y)
{
    auto window = windows.window_at(x, y);
    if (!window)
        return false;
    if (*window == target)
        return true;
    auto link = *window;
    for (int step = 0; step < 8; ++step) {
        auto owner = windows.owner(link);
        if (!owner)
            break;
        if (*owner == target)
            return true;
        link = *owner;
    }
    auto process = windows.process(*window);
    return process != 0 && process == windows.process(target) && !windows.has_caption(*window);
}

void fx_input_thread(InputSources& sources, OverlayInputs& inputs, const std::atomic<bool>& stop,
    const InputWatch& watch, const OverlayNow& now)
{
    auto& source = *sources.inputs;
    const auto& held = source.held_at_start();
    std::set<std::uint32_t> keys_down(held.keys.begin(), held.keys.end());
    std::set<std::uint32_t> buttons_down(held.buttons.begin(), held.buttons.end());
    auto down = [&](std::initializer_list<std::uint32_t> any) {
        return std::ranges::any_of(any, [&](std::uint32_t key) { return keys_down.contains(key); });
    };
    auto over_target = [&](platform::DesktopPoint at) {
        return sources.windows && watch.target_window
            && point_over_target(*sources.windows, *watch.target_window, at.x, at.y);
    };
    auto last_target_check = now();
    while (!stop.load()) {
        auto batch = source.wait(8ms);
        auto at = now();
        if (watch.target_window && at - last_target_check >= 32ms) {
            last_target_check = at;
            auto pointer = source.pointer();
            inputs.over_target.store(pointer && over_target(*pointer));
        }
        for (const auto& input : batch) {
            switch (input.kind) {
            case platform::RawInputKind::button_press: {
                // Only new presses count: one held since the start, or seen
                // twice without a release, makes nothing.
                if (!buttons_down.insert(input.code).second || !watch.ripple || (input.code != 1 && input.code != 3))
                    break;
                auto pointer = source.pointer();
                if (!pointer)
                    break;
                ClickMark mark { at, pointer->x, pointer->y, input.code == 1 ? MouseButton::left : MouseButton::right };
                if (watch.target_window) {
                    if (!over_target(*pointer))
                        break;
                    auto bounds = sources.windows->bounds(*watch.target_window);
                    if (!bounds)
                        break;
                    mark.x -= bounds->x;
                    mark.y -= bounds->y;
                }
                std::lock_guard lock(inputs.click_mutex);
                inputs.clicks.push_back(mark);
                break;
            }
            case platform::RawInputKind::button_release:
                buttons_down.erase(input.code);
                break;
            case platform::RawInputKind::key_press: {
                if (!keys_down.insert(input.code).second)
                    break;
                HeldModifiers modifiers { .ctrl = down({ control_l, control_r }),
                    .alt = down({ alt_l, alt_r, meta_l, meta_r }),
                    .win = down({ super_l, super_r }),
                    .shift = down({ shift_l, shift_r }) };
                if (auto label = key_label(input.code, modifiers, watch.keystroke_mode))
                    add_key_label(inputs, std::move(*label), at);
                break;
            }
            case platform::RawInputKind::key_release:
                keys_down.erase(input.code);
                break;
            case platform::RawInputKind::none:
                break;
            }
        }
    }
}

InputThread::InputThread(InputSources sources, std::shared_ptr<OverlayInputs> inputs, InputWatch watch, OverlayNow now)
{
    m_thread = std::thread([this, sources = std::move(sources), inputs = std::move(inputs), watch = std::move(watch),
                               now = std::move(now)]() mutable {
        base::name_current_thread("ov-overlay-input");
        fx_input_thread(sources, *inputs, m_stop, watch, now);
    });
}

InputThread::~InputThread()
{
    m_stop.store(true);
    if (m_thread.joinable())
        m_thread.join();
}

}
