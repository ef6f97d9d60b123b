#include "ocr/translate_engines.h"

#include "base/text_helpers.h"
#include "base/text_cleanup.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <algorithm>

namespace orvane::ocr {

namespace {

    using Json = nlohmann::json;
    using namespace std::chrono_literals;

    std::string upper(std::string_view text)
    {
        std::string out(text);
        std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return char(std::toupper(c)); });
        return out;
    }

    std::string primary_lower(std::string_view code)
    {
        return base::ascii_lower(code.substr(0, code.find_first_of("-_")));
    }

    std::string pick(const TranslateContext& context, std::string_view japanese, std::string_view english)
    {
        return std::string(context.language ? context.language->pick(japanese, english) : english);
    }

    // application/x-www-form-urlencoded, and the same for a query value.
    std::string percent_encode(std::string_view text, bool space_as_plus)
    {
        std::string out;
        for (unsigned char c : text) {
            if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~')
                out.push_back(char(c));
            else if (c == ' ' && space_as_plus)
                out.push_back('+');
            else
                out += fmt::format("%{:02X}", c);
        }
        return out;
    }

    std::string form(std::initializer_list<std::pair<std::string_view, std::string_view>> fields)
    {
        std::string out;
        for (const auto& [name, value] : fields) {
            if (!out.empty())
                out.push_back('&');
            out += percent_encode(name, true) + "=" + percent_encode(value, true);
        }
        return out;
    }

    std::string missing_key_text(const TranslateContext& context, std::string_view service)
    {
        return pick(context,
            fmt::format("{} のAPIキーが設定されていません。設定 → 翻訳エンジン で登録してください", service),
            fmt::format("No {} API key is set. Add one under Settings → Translation engine", service));
    }

    std::string deepl_base(const TranslateContext& context, std::string_view key)
    {
        return base::trim_white_space(key).ends_with(":fx") ? context.endpoints.deepl_free
                                                             : context.endpoints.deepl_pro;
    }

    bool is_loopback_http(std::string_view base)
    {
        for (std::string_view prefix : { "http://127.0.0.1", "http://localhost", "http://[::1]" })
            if (base.starts_with(prefix) && (base.size() == prefix.size() || base[prefix.size()] == ':' || base[prefix.size()] == '/'))
                return true;
        return false;
    }

    std::string string_member(const Json& object, const char* name)
    {
        if (object.is_object())
            if (auto found = object.find(name); found != object.end() && found->is_string())
                return found->get<std::string>();
        return "";
    }

    std::string detected_of(const Json& object)
    {
        if (object.is_object())
            if (auto found = object.find("detectedLanguage"); found != object.end())
                if (auto code = string_member(*found, "language"); !code.empty())
                    return detected_lang_code(code);
        return "";
    }

    std::expected<commands::TranslateTextResult, std::string> read_deepl(const Json& body)
    {
        if (!body.is_object() || !body.contains("translations") || !body["translations"].is_array())
            return std::unexpected(std::string("response had no translations"));
        commands::TranslateTextResult result;
        bool first = true;
        for (const auto& item : body["translations"]) {
            if (item.is_object() && item.contains("text") && item["text"].is_string()) {
                if (!first)
                    result.text += "\n";
                result.text += item["text"].get<std::string>();
                first = false;
            }
        }
        if (!body["translations"].empty())
            result.detected_source = string_member(body["translations"][0], "detected_source_language");
        return result;
    }

    std::expected<commands::TranslateTextResult, std::string> read_google(const Json& body)
    {
        if (!body.is_object() || !body.contains("data") || !body["data"].is_object()
            || !body["data"].contains("translations") || !body["data"]["translations"].is_array()
            || body["data"]["translations"].empty())
            return std::unexpected(std::string("empty Google response"));
        const auto& first = body["data"]["translations"][0];
        auto detected = string_member(first, "detectedSourceLanguage");
        return commands::TranslateTextResult { string_member(first, "translatedText"),
            detected.empty() ? "" : detected_lang_code(detected) };
    }

    std::expected<commands::TranslateTextResult, std::string> read_azure(const Json& body)
    {
        if (!body.is_array() || body.empty())
            return std::unexpected(std::string("empty Azure response"));
        const auto& first = body[0];
        std::string text;
        if (first.is_object() && first.contains("translations") && first["translations"].is_array()
            && !first["translations"].empty())
            text = string_member(first["translations"][0], "text");
        return commands::TranslateTextResult { text, detected_of(first) };
    }

    std::expected<commands::TranslateTextResult, std::string> read_libre(const Json& body)
    {
        if (!body.is_object() || !body.contains("translatedText") || !body["translatedText"].is_string())
            return std::unexpected(std::string("LibreTranslate response had no translatedText"));
        return commands::TranslateTextResult { body["translatedText"].get<std::string>(), detected_of(body) };
    }

    std::expected<Json, std::string> parse_body(const std::string& body)
    {
        try {
            return Json::parse(body);
        } catch (const Json::exception& e) {
            return std::unexpected(std::string("unexpected response: ") + e.what());
        }
    }

    // The service's explanation in an error body: its message when it sends
    // JSON, else the whole body.
    std::string error_detail(const std::string& body)
    {
        std::string detail;
        try {
            auto json = Json::parse(body);
            const Json* candidate = nullptr;
            if (json.is_object()) {
                if (auto error = json.find("error"); error != json.end() && error->is_object() && error->contains("message"))
                    candidate = &(*error)["message"];
                else if (json.contains("message"))
                    candidate = &json["message"];
                else if (error != json.end() && error->is_string())
                    candidate = &*error;
                else if (json.contains("detail"))
                    candidate = &json["detail"];
            }
            if (candidate && candidate->is_string() && !base::trim_white_space(candidate->get<std::string>()).empty())
                detail = std::string(base::trim_white_space(candidate->get<std::string>()));
        } catch (const Json::exception&) {
        }
        if (detail.empty())
            detail = std::string(base::trim_white_space(body));
        if (base::code_point_count(detail) > 200)
            detail = base::truncate_chars(detail, 200) + "…";
        return detail;
    }

    bool contains_any(const std::string& text, std::initializer_list<std::string_view> words)
    {
        return std::any_of(words.begin(), words.end(), [&](std::string_view w) { return text.find(w) != std::string::npos; });
    }

    std::string status_message(const TranslateContext& c, long status, std::string_view label, const std::string& test)
    {
        auto too_many = [&] { return pick(c, "リクエストが多すぎます。少し待って再試行してください", "Too many requests. Wait a moment and try again."); };
        auto rejected = [&] {
            return pick(c, "翻訳サービスがリクエストを受け付けませんでした（対応していない言語の組み合わせなど）",
                "The translation service rejected the request (e.g. an unsupported language pair)");
        };
        auto limit = [&] {
            return pick(c, "翻訳サービスの文字数上限（無料枠など）に達しています",
                "The translation service's character limit (e.g. free tier) has been reached");
        };
        auto bad_key = [&] { return pick(c, "APIキー（または権限）が正しくありません", "The API key (or its permissions) is not correct"); };
        auto generic = [&] {
            return pick(c, fmt::format("翻訳APIエラー (HTTP {})", status), fmt::format("Translation API error (HTTP {})", status));
        };
        if (status == 429)
            return too_many();
        if (status >= 500 && status <= 599)
            return pick(c, fmt::format("翻訳サービス側で一時的なエラーが起きています (HTTP {})。少し待って再試行してください", status),
                fmt::format("The translation service is having a temporary problem (HTTP {}). Try again shortly.", status));
        if (status == 400)
            return label == "google" && contains_any(test, { "api key not valid", "api_key_invalid", "invalid api key" })
                ? bad_key()
                : rejected();
        if (status == 401) {
            if (label == "azure")
                return pick(c, "Azure のAPIキーまたはリージョンが正しくありません", "The Azure API key or region is not correct");
            return bad_key();
        }
        if (status == 403) {
            if (label == "google") {
                if (contains_any(test, { "quota", "rate_limit", "ratelimit" }))
                    return limit();
                if (contains_any(test, { "service_disabled", "has not been used", "is disabled", "not enabled" }))
                    return pick(c, "Google Cloud で Cloud Translation API が有効化されていません（Google Cloud Console で有効化してください）",
                        "The Cloud Translation API is not enabled in Google Cloud (enable it in the Google Cloud Console)");
                if (contains_any(test, { "billing" }))
                    return pick(c, "Google Cloud プロジェクトの課金が有効になっていません（無料枠の利用にも課金の有効化が必要です）",
                        "Billing is not enabled on the Google Cloud project (required even for the free tier)");
                return bad_key();
            }
            if (label == "azure")
                return contains_any(test, { "quota", "403000", "403001", "exceeded" }) ? limit() : bad_key();
            if (label == "libre")
                return pick(c, "LibreTranslate のAPIキーが必要か、正しくありません", "LibreTranslate requires an API key, or the key is not correct");
            return bad_key();
        }
        if (status == 404 && label == "libre")
            return pick(c, "LibreTranslate のURLが正しくありません（/translate が見つかりません）",
                "The LibreTranslate URL is not correct (/translate was not found)");
        if (status == 456 && label == "deepl")
            return limit();
        return generic();
    }

    std::expected<commands::TranslateTextResult, std::string> send_and_read(const TranslateContext& context,
        const platform::HttpRequest& request, std::string_view label,
        std::expected<commands::TranslateTextResult, std::string> (*reader)(const Json&))
    {
        auto body = check_translate_response(context, context.http->send(request), label);
        if (!body)
            return std::unexpected(body.error());
        auto json = parse_body(*body);
        if (!json)
            return std::unexpected(json.error());
        return reader(*json);
    }

}

std::string current_translate_engine(const TranslateSettings& settings)
{
    return base::trim_white_space(settings.engine).empty() ? std::string("deepl") : settings.engine;
}

std::string google_lang_code(std::string_view code)
{
    auto c = upper(code);
    if (c == "ZH-HANT")
        return "zh-TW";
    if (c == "ZH")
        return "zh-CN";
    if (c == "PT-PT")
        return "pt-PT";
    return primary_lower(c);
}

std::string azure_lang_code(std::string_view code)
{
    auto c = upper(code);
    if (c == "ZH-HANT")
        return "zh-Hant";
    if (c == "ZH")
        return "zh-Hans";
    if (c == "PT-PT")
        return "pt-pt";
    return primary_lower(c);
}

std::string libre_lang_code(std::string_view code)
{
    auto c = upper(code);
    if (c == "ZH-HANT")
        return "zt";
    if (c == "ZH")
        return "zh";
    if (c == "PT-PT")
        return "pt";
    return primary_lower(c);
}

std::string detected_lang_code(std::string_view code) { return upper(code.substr(0, code.find_first_of("-_"))); }

std::expected<std::string, std::string> check_translate_response(const TranslateContext& context,
    const std::expected<platform::HttpResponse, std::string>& outcome, std::string_view label)
{
    if (!outcome) {
        context.stderr_line("[translate] transport error: " + outcome.error());
        return std::unexpected(
            pick(context, "翻訳サービスへの接続に失敗しました: ", "Could not reach the translation service: ") + outcome.error());
    }
    if (outcome->status < 400)
        return outcome->body;
    auto detail = error_detail(outcome->body);
    auto message = status_message(context, outcome->status, label, base::ascii_lower(detail));
    std::string logged = detail;
    std::replace(logged.begin(), logged.end(), '\n', ' ');
    context.stderr_line(fmt::format("[translate] {} HTTP {}: {}", label, outcome->status, logged));
    if (detail.empty() || message.find(detail) != std::string::npos)
        return std::unexpected(message);
    return std::unexpected(message + ": " + detail);
}

std::expected<commands::TranslateTextResult, std::string> translate_engine_call(const TranslateContext& context,
    std::string_view engine, const std::string& text, std::string_view target, std::optional<std::string> source)
{
    auto settings = context.settings ? context.settings() : TranslateSettings {};
    auto key = context.keys->read(key_account_for_engine(engine));
    std::string trimmed_key = key ? std::string(base::trim_white_space(*key)) : "";
    bool has_source = source && !source->empty();
    platform::HttpRequest request { .method = "POST", .timeout = 20s };
    if (engine == "google") {
        if (!key)
            return std::unexpected(missing_key_text(context, "Google"));
        // The key goes in a header, not the address, so it cannot leak
        // through a logged or shown address.
        request.url = context.endpoints.google + "/language/translate/v2";
        request.headers = { { "X-goog-api-key", trimmed_key }, { "Content-Type", "application/x-www-form-urlencoded" } };
        auto gtarget = google_lang_code(target);
        auto gsource = has_source ? google_lang_code(*source) : "";
        request.body = has_source ? form({ { "q", text }, { "target", gtarget }, { "format", "text" }, { "source", gsource } })
                                  : form({ { "q", text }, { "target", gtarget }, { "format", "text" } });
        return send_and_read(context, request, "google", read_google);
    }
    if (engine == "azure") {
        if (!key)
            return std::unexpected(missing_key_text(context, "Azure"));
        request.url = context.endpoints.azure + "/translate?api-version=3.0&to=" + percent_encode(azure_lang_code(target), false);
        if (has_source)
            request.url += "&from=" + percent_encode(azure_lang_code(*source), false);
        request.headers = { { "Ocp-Apim-Subscription-Key", trimmed_key }, { "Content-Type", "application/json" } };
        if (auto region = base::trim_white_space(settings.azure_region); !region.empty())
            request.headers.emplace_back("Ocp-Apim-Subscription-Region", std::string(region));
        request.body = Json::array({ Json { { "Text", text } } }).dump();
        return send_and_read(context, request, "azure", read_azure);
    }
    if (engine == "libre") {
        std::string base(base::trim_white_space(settings.libre_url));
        while (!base.empty() && base.back() == '/')
            base.pop_back();
        if (base.empty())
            return std::unexpected(pick(context, "LibreTranslate のURLが設定されていません。設定 → 翻訳エンジン で入力してください",
                "No LibreTranslate URL is set. Enter one under Settings → Translation engine"));
        Json body = { { "format", "text" }, { "q", text }, { "source", has_source ? libre_lang_code(*source) : "auto" },
            { "target", libre_lang_code(target) } };
        if (!trimmed_key.empty()) {
            // A key crosses the network only encrypted; plain HTTP is for a
            // server on this machine.
            if (!base.starts_with("https://") && !is_loopback_http(base))
                return std::unexpected(pick(context,
                    "LibreTranslate の API キーは https:// のアドレスにだけ送信します（このコンピューター上のサーバーを除く）",
                    "The LibreTranslate API key is only sent to an https:// address (or a server on this computer)"));
            body["api_key"] = trimmed_key;
        }
        request.url = base + "/translate";
        request.headers = { { "Content-Type", "application/json" } };
        request.body = body.dump();
        request.timeout = 30s;
        return send_and_read(context, request, "libre", read_libre);
    }
    if (!key)
        return std::unexpected(missing_key_text(context, "DeepL"));
    request.url = deepl_base(context, *key) + "/v2/translate";
    request.headers = { { "Authorization", "DeepL-Auth-Key " + trimmed_key },
        { "Content-Type", "application/x-www-form-urlencoded" } };
    std::string t(target);
    request.body = has_source ? form({ { "text", text }, { "target_lang", t }, { "source_lang", *source } })
                              : form({ { "text", text }, { "target_lang", t } });
    return send_and_read(context, request, "deepl", read_deepl);
}

std::expected<commands::DeeplUsage, std::string> deepl_usage_request(const TranslateContext& context, std::string_view key)
{
    platform::HttpRequest request { .method = "GET",
        .url = deepl_base(context, key) + "/v2/usage",
        .headers = { { "Authorization", "DeepL-Auth-Key " + std::string(base::trim_white_space(key)) } },
        .timeout = 15s };
    auto body = check_translate_response(context, context.http->send(request), "deepl");
    if (!body)
        return std::unexpected(body.error());
    auto json = parse_body(*body);
    if (!json)
        return std::unexpected(json.error());
    auto number = [&](const char* name) -> std::int64_t {
        if (!json->is_object() || !json->contains(name))
            return 0;
        const auto& value = (*json)[name];
        if (value.is_number_integer() && (!value.is_number_unsigned() || value.get<std::uint64_t>() <= std::uint64_t(INT64_MAX)))
            return value.get<std::int64_t>();
        return 0;
    };
    return commands::DeeplUsage { number("character_count"), number("character_limit") };
}

std::expected<commands::TranslateTextResult, std::string> translate_text(const TranslateContext& context,
    const std::string& text, std::string_view target, std::optional<std::string> source)
{
    auto engine = current_translate_engine(context.settings ? context.settings() : TranslateSettings {});
    return translate_engine_call(context, engine, text, target, std::move(source));
}

std::expected<std::string, std::string> test_translate_key(const TranslateContext& context, std::string_view engine)
{
    if (engine == "deepl") {
        auto key = context.keys->read("deepl_api_key");
        if (!key)
            return std::unexpected(pick(context, "APIキーが設定されていません", "No API key is set"));
        auto usage = deepl_usage_request(context, *key);
        if (!usage)
            return std::unexpected(usage.error());
        if (usage->limit > 0)
            return pick(context, fmt::format("接続OK ｜ 使用量 {} / {} 文字", usage->count, usage->limit),
                fmt::format("Connected | Usage {} / {} characters", usage->count, usage->limit));
        return pick(context, fmt::format("接続OK ｜ 使用量 {} 文字", usage->count),
            fmt::format("Connected | Usage {} characters", usage->count));
    }
    auto result = translate_engine_call(context, engine, "Hello", "JA", std::string("EN"));
    if (!result)
        return std::unexpected(result.error());
    return pick(context, "接続OK ｜ 例: Hello → ", "Connected | Example: Hello → ") + result->text;
}

std::expected<commands::DeeplUsage, std::string> deepl_usage(const TranslateContext& context)
{
    auto key = context.keys->read("deepl_api_key");
    if (!key)
        return std::unexpected(pick(context, "APIキーが設定されていません", "No API key is set"));
    return deepl_usage_request(context, *key);
}

}
