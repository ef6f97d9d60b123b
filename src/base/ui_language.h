#pragma once

#include <atomic>
#include <string_view>

namespace orvane::base {

// The process-wide UI language: English exactly when the record's language is
// "en" (byte for byte; "EN" and "en-US" are Japanese). Lock-free; any thread.
class UiLanguageFlag {
public:
    bool english() const { return m_english.load(std::memory_order_relaxed); }
    void set_from_language(std::string_view language)
    {
        m_english.store(language == "en", std::memory_order_relaxed);
    }
    // The text for the current language.
    std::string_view pick(std::string_view japanese, std::string_view english) const
    {
        return this->english() ? english : japanese;
    }

private:
    std::atomic<bool> m_english { false };
};

}
