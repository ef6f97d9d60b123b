#include "platform/clipboard_seq.h"

namespace orvane::platform {

namespace {

    class WatchSequence final : public ClipboardSequence {
    public:
        WatchSequence(const ClipboardWatch& watch, std::unique_ptr<ClipboardWatch> owned)
            : m_owned(std::move(owned))
            , m_watch(watch)
        {
        }

        std::uint32_t current() const override { return m_watch.sequence(); }

    private:
        std::unique_ptr<ClipboardWatch> m_owned; // null when the watch is someone else's
        const ClipboardWatch& m_watch;
    };

}

std::unique_ptr<ClipboardSequence> make_clipboard_sequence(const ClipboardWatch& watch)
{
    return std::make_unique<WatchSequence>(watch, nullptr);
}

std::unique_ptr<ClipboardSequence> make_linux_clipboard_sequence()
{
    auto watch = make_linux_clipboard_watch();
    const ClipboardWatch& watched = *watch;
    return std::make_unique<WatchSequence>(watched, std::move(watch));
}

}
