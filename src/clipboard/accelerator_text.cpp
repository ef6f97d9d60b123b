#include "clipboard/accelerator_text.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

namespace orvane::clipboard {

namespace {

    // Unicode White_Space trimmed from both ends.
    std::string_view trimmed(std::string_view piece)
    {
        auto space_at = [&](std::int32_t& i, bool forward) {
            const auto* s = reinterpret_cast<const std::uint8_t*>(piece.data());
            UChar32 c = 0;
            std::int32_t at = i;
            if (forward)
                U8_NEXT(s, at, std::int32_t(piece.size()), c);
            else
                U8_PREV(s, 0, at, c);
            bool space = c >= 0 && u_hasBinaryProperty(c, UCHAR_WHITE_SPACE);
            if (space)
                i = at;
            return space;
        };
        std::int32_t start = 0;
        while (start < std::int32_t(piece.size()) && space_at(start, true)) { }
        piece.remove_prefix(std::size_t(start));
        std::int32_t end = std::int32_t(piece.size());
        while (end > 0 && space_at(end, false)) { }
        return piece.substr(0, std::size_t(end));
    }

    std::string mapped(std::string_view piece)
    {
        if (piece.size() == 4 && piece.starts_with("Key"))
            return std::string(piece.substr(3));
        if (piece.size() == 6 && piece.starts_with("Digit"))
            return std::string(piece.substr(5));
        if (piece == "Control")
            return "Ctrl";
        if (piece == "Meta" || piece == "Super")
            return "Win";
        return std::string(piece);
    }

}

std::string accelerator_display_text(std::string_view accelerator)
{
    std::string out;
    std::size_t start = 0;
    for (;;) {
        std::size_t plus = accelerator.find('+', start);
        std::string_view piece = accelerator.substr(start, plus == std::string_view::npos ? std::string_view::npos : plus - start);
        out += mapped(trimmed(piece));
        if (plus == std::string_view::npos)
            return out;
        out += '+';
        start = plus + 1;
    }
}

}
