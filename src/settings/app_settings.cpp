#include "settings/app_settings.h"

#include <cstdlib>

namespace orvane::settings {

namespace {

    std::string_view environment(const char* name)
    {
        const char* value = std::getenv(name);
        return value ? std::string_view(value) : std::string_view();
    }

    // Locale names compare without regard to ASCII case ("JA_jp.UTF-8" is Japanese).
    bool names_japanese(std::string_view locale_name)
    {
        auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
        return locale_name.size() >= 2 && lower(locale_name[0]) == 'j' && lower(locale_name[1]) == 'a';
    }

}

std::string default_language()
{
    // The interface language first: any of the message-language variables
    // naming Japanese decides it.
    for (const char* name : { "LANGUAGE", "LC_ALL", "LC_MESSAGES" }) {
        if (names_japanese(environment(name)))
            return "ja";
    }
    // Then the locale name, as the C library would pick it for character types.
    for (const char* name : { "LC_ALL", "LC_CTYPE", "LANG" }) {
        std::string_view locale_name = environment(name);
        if (!locale_name.empty())
            return names_japanese(locale_name) ? "ja" : "en";
    }
    return "en";
}

AppSettings app_settings_default()
{
    return AppSettings {};
}

Hotkeys hotkeys_default()
{
    return Hotkeys {};
}

}
