#include "scroll/settle_wait.h"

#include <fmt/format.h>

namespace orvane::scroll {

RgbaImage settle_wait(ScrollDesk& desk, const commands::ScrollControls& controls, const Region& region,
    RgbaImage frame, const RowMask& mask, const ScrollLog& log, std::uint32_t still_looks)
{
    using namespace std::chrono_literals;
    auto start = desk.now();
    Signature kept = row_signature(frame);
    int passes = 0;
    std::uint32_t still = 0;
    while (!controls.abort_requested() && desk.now() - start < 1200ms) {
        desk.sleep_for(120ms);
        auto next = desk.grab(region);
        if (!next || next->width != frame.width || next->height != frame.height)
            break;
        Signature signature = row_signature(*next);
        std::uint32_t changed = changed_rows(kept, signature, mask);
        frame = std::move(*next);
        kept = std::move(signature);
        ++passes;
        still = changed < 5 ? still + 1 : 0;
        if (still >= still_looks)
            break;
    }
    if (passes > 1)
        log.to_log(fmt::format("[scroll] settle waited {}ms ({} rounds)",
            std::chrono::duration_cast<std::chrono::milliseconds>(desk.now() - start).count(), passes));
    return frame;
}

}
