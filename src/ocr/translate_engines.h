#pragma once

// The client side of the four web translation services (DeepL v2, Google
// Cloud Translation v2, Azure Translator v3, a LibreTranslate server): one
// blocking request per call with its time-out, nothing retried, every
// failure one user-facing text (several bilingual, by the UI language).
// A key never appears in a log line or an error text. Any thread.

#include "base/ui_language.h"
#include "commands/records.generated.h"
#include "ocr/translate_keys.h"
#include "platform/http_client.h"

#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace orvane::ocr {

// The services' hosts; tests point them at loopback stand-ins.
struct TranslateEndpoints {
    std::string deepl_pro = "https://api.deepl.com";
    std::string deepl_free = "https://api-free.deepl.com";
    std::string google = "https://translation.googleapis.com";
    std::string azure = "https://api.cognitive.microsofttranslator.com";
};

// The settings a call reads, taken once at its start.
struct TranslateSettings {
    std::string engine;
    std::string azure_region;
    std::string libre_url;
};

struct TranslateContext {
    const platform::HttpClient* http = nullptr;
    TranslateKeys* keys = nullptr;
    TranslateEndpoints endpoints;
    std::function<TranslateSettings()> settings;
    const base::UiLanguageFlag* language = nullptr;
    std::function<void(std::string_view line)> stderr_line;
};

// The settings' engine, "deepl" when blank.
std::string current_translate_engine(const TranslateSettings& settings);

std::string google_lang_code(std::string_view code);
std::string azure_lang_code(std::string_view code);
std::string libre_lang_code(std::string_view code);
// A service's detected code as the pages' upper-case primary code.
std::string detected_lang_code(std::string_view code);

// Translates `text` into `target` with `engine`; an absent or empty source
// lets the service detect it.
std::expected<commands::TranslateTextResult, std::string> translate_engine_call(const TranslateContext& context,
    std::string_view engine, const std::string& text, std::string_view target, std::optional<std::string> source);

std::expected<commands::DeeplUsage, std::string> deepl_usage_request(
    const TranslateContext& context, std::string_view key);

// The body of a successful answer, or the text for a transport failure or
// an error status (with the service's detail, cut to 200 characters).
std::expected<std::string, std::string> check_translate_response(const TranslateContext& context,
    const std::expected<platform::HttpResponse, std::string>& outcome, std::string_view label);

// The commands' bodies.
std::expected<commands::TranslateTextResult, std::string> translate_text(const TranslateContext& context,
    const std::string& text, std::string_view target, std::optional<std::string> source);
std::expected<std::string, std::string> test_translate_key(const TranslateContext& context, std::string_view engine);
std::expected<commands::DeeplUsage, std::string> deepl_usage(const TranslateContext& context);

}
