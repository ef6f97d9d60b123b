#include "recorder/frame_overlay.h"

#include <algorithm>
#include <cctype>

namespace orvane::recorder {

namespace {

    int hex_digit(char c)
    {
        if (c >= '0' && c <= '9')
            return c - '0';
        c = char(std::tolower(static_cast<unsigned char>(c)));
        if (c >= 'a' && c <= 'f')
            return c - 'a' + 10;
        return -1;
    }

}

std::array<std::uint8_t, 3> parse_fx_color(std::string_view text)
{
    constexpr std::array<std::uint8_t, 3> amber { 250, 204, 21 };
    auto space = [](char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; };
    while (!text.empty() && space(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && space(text.back()))
        text.remove_suffix(1);
    while (!text.empty() && text.front() == '#')
        text.remove_prefix(1);
    if (text.size() != 6)
        return amber;
    std::array<std::uint8_t, 3> rgb {};
    for (std::size_t i = 0; i < 3; ++i) {
        int high = hex_digit(text[i * 2]);
        int low = hex_digit(text[i * 2 + 1]);
        if (high < 0 || low < 0)
            return amber;
        rgb[i] = std::uint8_t(high * 16 + low);
    }
    return rgb;
}

std::optional<OverlayConfig> overlay_config(const OverlaySettings& settings)
{
    OverlayConfig config;
    config.pointer_size = std::clamp<std::uint32_t>(settings.size, 8, 120);
    config.pointer_color = parse_fx_color(settings.color);
    const std::string& style = settings.style;
    config.pointer_style = style == "soft" ? PointerStyle::soft
        : style == "ring"                  ? PointerStyle::ring
        : style == "glow"                  ? PointerStyle::glow
        : style == "spotlight"             ? PointerStyle::spotlight
                                           : PointerStyle::classic;
    config.keystroke_mode = settings.keystroke_mode == "shortcuts" ? KeystrokeMode::shortcuts
        : settings.keystroke_mode == "all"                         ? KeystrokeMode::all
                                                                   : KeystrokeMode::none;
    config.halo = settings.halo;
    config.ripple = settings.click_ripple;
    // A capture that drew the cursor itself would leave it to the overlay
    // only under a highlight or ripples; ours never draw it, so the overlay
    // draws it whenever the cursor is recorded.
    config.draw_cursor = settings.include_cursor;
    if (config.halo || config.ripple || config.draw_cursor || config.keystroke_mode != KeystrokeMode::none)
        return config;
    return std::nullopt;
}

}
