#include "clipboard/own_writes.h"

#include "clipboard/clip_hashes.h"

#include <algorithm>

namespace orvane::clipboard {

void OwnWrites::remember_own_text(std::string_view text) { m_own_texts.add(fnv1a64(text)); }

void OwnWrites::remember_template_paste(std::string_view text) { m_template_pastes.add(fnv1a64(text)); }

bool OwnWrites::take_own_text(std::string_view text) { return m_own_texts.take(fnv1a64(text)); }

bool OwnWrites::take_template_paste(std::string_view text) { return m_template_pastes.take(fnv1a64(text)); }

void OwnWrites::prune_images(std::uint64_t now_ms)
{
    std::erase_if(m_images, [now_ms](const ImageMark& mark) {
        std::uint64_t age = now_ms > mark.time_ms ? now_ms - mark.time_ms : 0;
        return age >= image_mark_life_ms;
    });
}

void OwnWrites::note_own_image(std::uint64_t hash, std::uint64_t now_ms)
{
    std::lock_guard lock(m_image_mutex);
    prune_images(now_ms);
    m_images.push_back({ hash, now_ms });
}

bool OwnWrites::take_own_image(std::uint64_t hash, std::uint64_t now_ms)
{
    std::lock_guard lock(m_image_mutex);
    prune_images(now_ms);
    auto found = std::find_if(m_images.begin(), m_images.end(), [hash](const ImageMark& m) { return m.hash == hash; });
    if (found == m_images.end())
        return false;
    m_images.erase(found);
    return true;
}

}
