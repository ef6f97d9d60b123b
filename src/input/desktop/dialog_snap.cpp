#include "input/desktop/dialog_snap.h"

#include <algorithm>

namespace orvane::input {

namespace {

    // The blanks a label may carry at its ends: ASCII white space, the
    // no-break space, the ideographic space and the general punctuation
    // spaces.
    std::size_t blank_length(std::string_view text, std::size_t at)
    {
        static constexpr std::string_view wide[] = { "\xC2\xA0", "\xE3\x80\x80", "\xE2\x80\x80", "\xE2\x80\x81",
            "\xE2\x80\x82", "\xE2\x80\x83", "\xE2\x80\x84", "\xE2\x80\x85", "\xE2\x80\x86", "\xE2\x80\x87",
            "\xE2\x80\x88", "\xE2\x80\x89", "\xE2\x80\x8A", "\xE2\x80\xAF", "\xE2\x81\x9F" };
        char c = text[at];
        if (c == ' ' || (c >= '\t' && c <= '\r'))
            return 1;
        for (auto blank : wide)
            if (text.substr(at).starts_with(blank))
                return blank.size();
        return 0;
    }

    bool ascii_equal_ignoring_case(std::string_view a, std::string_view b)
    {
        return a.size() == b.size() && std::ranges::equal(a, b, [](char x, char y) {
            auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
            return lower(x) == lower(y);
        });
    }

    bool cancel_label(std::string_view text)
    {
        constexpr std::string_view japanese = "キャンセル";
        return ascii_equal_ignoring_case(text, "cancel") || text == japanese
            || (text.size() > japanese.size() && text.starts_with(std::string(japanese) + "("));
    }

}

std::string plain_button_text(std::string_view label)
{
    std::string text;
    for (char c : label)
        if (c != '_' && c != '&')
            text += c;
    std::size_t begin = 0;
    while (begin < text.size()) {
        auto n = blank_length(text, begin);
        if (n == 0)
            break;
        begin += n;
    }
    std::size_t end = text.size();
    while (end > begin) {
        std::size_t found = 0;
        for (std::size_t at = begin; at < end; ++at)
            if (auto n = blank_length(text, at); n != 0 && at + n == end)
                found = n;
        if (found == 0)
            break;
        end -= found;
    }
    return text.substr(begin, end - begin);
}

std::optional<std::uint64_t> find_cancel_button(const std::vector<platform::DialogButton>& buttons)
{
    for (const auto& button : buttons)
        if (button.role == platform::ButtonRole::cancel)
            return button.id;
    for (const auto& button : buttons)
        if (cancel_label(plain_button_text(button.text)))
            return button.id;
    if (buttons.size() < 2)
        return std::nullopt;
    // The first of the leftmost.
    auto leftmost = std::ranges::min_element(buttons, {}, &platform::DialogButton::left);
    return leftmost->id;
}

DialogSnap::DialogSnap(DialogSnapSeams seams)
    : m_seams(std::move(seams))
{
    if (!m_seams.log)
        m_seams.log = [](std::string_view) {};
}

DialogSnap::~DialogSnap()
{
    m_closing = true;
    std::lock_guard lock(m_mutex);
    for (auto& watch : m_watches)
        watch.thread.join();
}

void DialogSnap::wait()
{
    std::lock_guard lock(m_mutex);
    for (auto& watch : m_watches)
        watch.thread.join();
    m_watches.clear();
}

void DialogSnap::snap(bool prefer_cancel)
{
    auto shown = m_seams.dialogs.shown_dialogs();
    std::set<std::uint64_t> before(shown.begin(), shown.end());
    std::lock_guard lock(m_mutex);
    std::erase_if(m_watches, [](Watch& watch) {
        if (!watch.done->load())
            return false;
        watch.thread.join();
        return true;
    });
    auto done = std::make_shared<std::atomic<bool>>(false);
    std::thread thread([this, before = std::move(before), prefer_cancel, done] {
        watch(before, prefer_cancel);
        done->store(true);
    });
    m_watches.push_back({ std::move(thread), std::move(done) });
}

void DialogSnap::watch(const std::set<std::uint64_t>& before, bool prefer_cancel)
{
    auto& clock = m_seams.clock;
    auto& dialogs = m_seams.dialogs;
    // What a main-thread step found; shared, since a step the main thread
    // runs late may outlive the wait for it.
    struct Found {
        std::vector<std::uint64_t> fresh;
        std::atomic<bool> placed = false;
    };
    auto deadline = clock.monotonic_now() + dialog_snap_watch;
    while (!m_closing && clock.monotonic_now() < deadline) {
        clock.sleep_for(dialog_snap_look_every);
        auto found = std::make_shared<Found>();
        if (!m_seams.on_main([&dialogs, before, found] {
                for (auto dialog : dialogs.shown_dialogs())
                    if (!before.contains(dialog))
                        found->fresh.push_back(dialog);
            }))
            continue;
        for (auto dialog : found->fresh) {
            if (prefer_cancel)
                m_seams.on_main([&dialogs, dialog, log = m_seams.log] {
                    if (auto cancel = find_cancel_button(dialogs.buttons(dialog)))
                        dialogs.make_default_and_focus(dialog, *cancel);
                    else
                        log("[dialog-cursor] cancel button not found");
                });
            // The focus moves and the layout settles before the control is measured.
            clock.sleep_for(dialog_snap_settle);
            m_seams.on_main([this, dialog, prefer_cancel, found] {
                if (auto point = target(dialog, prefer_cancel)) {
                    m_seams.pointer.move_to(*point);
                    found->placed = true;
                }
            });
            if (found->placed)
                return;
        }
    }
}

std::optional<platform::DesktopPoint> DialogSnap::target(std::uint64_t dialog, bool prefer_cancel)
{
    auto& dialogs = m_seams.dialogs;
    if (auto focused = dialogs.focused_control(dialog))
        if (auto centre = dialogs.control_centre(focused))
            return centre;
    auto buttons = dialogs.buttons(dialog);
    if (prefer_cancel) {
        auto cancel = find_cancel_button(buttons);
        return cancel ? dialogs.control_centre(*cancel) : std::nullopt;
    }
    for (const auto& button : buttons)
        if (button.role == platform::ButtonRole::affirmative)
            return dialogs.control_centre(button.id);
    return std::nullopt;
}

}
