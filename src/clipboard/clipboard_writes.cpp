#include "clipboard/clipboard_writes.h"

#include "base/threads.h"
#include "clipboard/clip_hashes.h"

#include <fmt/format.h>

#include <thread>
#include <utility>

namespace orvane::clipboard {

ClipboardWrites::ClipboardWrites(ClipboardAccess access, OwnWrites& own, const base::UiLanguageFlag& language)
    : m_access(std::move(access))
    , m_own(own)
    , m_language(language)
{
}

void ClipboardWrites::set_own_text(const std::string& text)
{
    m_own.remember_own_text(text);
    (void)m_access.write_text(text, platform::TextPrivacy::ordinary);
}

std::expected<void, std::string> ClipboardWrites::set_text(const std::string& text)
{
    return m_access.write_text(text, platform::TextPrivacy::ordinary);
}

std::expected<void, std::string> ClipboardWrites::set_secret_text(const std::string& text, bool secret)
{
    if (!secret)
        return set_text(text);
    {
        std::lock_guard lock(m_mutex);
        m_secret_digest = sha256(text);
    }
    // One offer holds the text and its private mark together, so a failed
    // write leaves nothing half-written behind.
    auto written = m_access.write_text(text, platform::TextPrivacy::secret);
    if (!written)
        return std::unexpected(fmt::format("{} ({})",
            m_language.pick("金庫の値をクリップボードに置けませんでした。何も書き込んでいません",
                "Could not put the vault value on the clipboard. Nothing was written"),
            written.error()));
    return {};
}

bool ClipboardWrites::clear_secret()
{
    std::optional<std::array<std::uint8_t, 32>> digest;
    {
        std::lock_guard lock(m_mutex);
        digest = std::exchange(m_secret_digest, std::nullopt);
    }
    if (!digest)
        return false;
    auto text = m_access.read_text();
    if (!text || sha256(*text) != *digest)
        return false;
    return m_access.write_text("", platform::TextPrivacy::ordinary).has_value();
}

void ClipboardWrites::schedule_clear(std::string text, std::uint32_t seconds)
{
    if (seconds == 0)
        return;
    base::spawn_named("ov-clip-clear", [access = m_access, text = std::move(text), seconds] {
        std::this_thread::sleep_for(std::chrono::seconds(seconds));
        auto now = access.read_text();
        if (now && *now == text)
            (void)access.write_text("", platform::TextPrivacy::ordinary);
    });
}

}
