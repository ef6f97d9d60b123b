#include "ocr/translate_engines.h"

#include "translate_support.h"

#include "platform/http_client.h"

#include <gtest/gtest.h>

namespace orvane::ocr {
namespace {

    using testing::MemoryCredentialStore;
    using testing::StandInService;

    // One engine call's world: stand-ins for every host, a memory key store.
    struct Bench {
        StandInService service;
        StandInService free_host;
        MemoryCredentialStore store;
        std::unique_ptr<TranslateKeys> keys = std::make_unique<TranslateKeys>(&store);
        std::unique_ptr<platform::HttpClient> http = platform::make_linux_http_client();
        TranslateSettings settings;
        base::UiLanguageFlag language;
        std::vector<std::string> lines;

        Bench() { language.set_from_language("en"); }

        TranslateContext context()
        {
            return {
                .http = http.get(),
                .keys = keys.get(),
                .endpoints = { service.base(), free_host.base(), service.base(), service.base() },
                .settings = [this] { return settings; },
                .language = &language,
                .stderr_line = [this](std::string_view line) { lines.emplace_back(line); },
            };
        }
        std::string log() const
        {
            std::string all;
            for (const auto& line : lines)
                all += line + "\n";
            return all;
        }
    };

    TEST(TranslateEngines, DeeplSendsTheFormWithTheKeyHeaderToTheHostItsKeyNames)
    {
        Bench b;
        b.store.put("deepl_api_key", " k:fx ");
        b.free_host.answer(200, R"({"translations":[{"detected_source_language":"EN","text":"こんにちは"},{"text":"世界"}]})");
        auto result = translate_engine_call(b.context(), "deepl", "Hello & bye", "JA", std::string("EN"));
        ASSERT_TRUE(result) << result.error();
        EXPECT_EQ(result->text, "こんにちは\n世界");
        EXPECT_EQ(result->detected_source, "EN");
        ASSERT_EQ(b.free_host.seen().size(), 1u);
        EXPECT_TRUE(b.service.seen().empty()) << "a key ending in :fx goes to the free host";
        auto seen = b.free_host.seen()[0];
        EXPECT_EQ(seen.method, "POST");
        EXPECT_EQ(seen.target, "/v2/translate");
        EXPECT_EQ(seen.headers["authorization"], "DeepL-Auth-Key k:fx");
        EXPECT_EQ(seen.headers["content-type"], "application/x-www-form-urlencoded");
        EXPECT_EQ(seen.body, "text=Hello+%26+bye&target_lang=JA&source_lang=EN");

        // A capital X is the pro host's key; no source, no source field.
        Bench pro;
        pro.store.put("deepl_api_key", "k:fX");
        pro.service.answer(200, R"({"translations":[]})");
        auto empty = translate_engine_call(pro.context(), "DeepL", "Hi", "EN-US", std::string(""));
        ASSERT_TRUE(empty) << empty.error();
        EXPECT_EQ(empty->text, "");
        EXPECT_EQ(empty->detected_source, "");
        ASSERT_EQ(pro.service.seen().size(), 1u);
        EXPECT_EQ(pro.service.seen()[0].body, "text=Hi&target_lang=EN-US");
    }

    TEST(TranslateEngines, GoogleAzureAndLibreSpeakTheirOwnForms)
    {
        Bench g;
        g.store.put("google_api_key", "gkey");
        g.service.answer(200, R"({"data":{"translations":[{"translatedText":"你好","detectedSourceLanguage":"en"}]}})");
        auto google = translate_engine_call(g.context(), "google", "Hello", "ZH-HANT", std::string("EN"));
        ASSERT_TRUE(google) << google.error();
        EXPECT_EQ(google->text, "你好");
        EXPECT_EQ(google->detected_source, "EN");
        auto gseen = g.service.seen().at(0);
        EXPECT_EQ(gseen.target, "/language/translate/v2") << "the key never travels in the address";
        EXPECT_EQ(gseen.headers["x-goog-api-key"], "gkey");
        EXPECT_EQ(gseen.body, "q=Hello&target=zh-TW&format=text&source=en");

        Bench a;
        a.store.put("azure_api_key", "akey");
        a.settings.azure_region = "  ";
        a.service.answer(200, R"([{"detectedLanguage":{"language":"zh-Hans"},"translations":[{"text":"Hi"}]}])");
        auto azure = translate_engine_call(a.context(), "azure", "你好 \"q\"", "EN-GB", std::string("ZH"));
        ASSERT_TRUE(azure) << azure.error();
        EXPECT_EQ(azure->text, "Hi");
        EXPECT_EQ(azure->detected_source, "ZH");
        auto aseen = a.service.seen().at(0);
        EXPECT_EQ(aseen.target, "/translate?api-version=3.0&to=en&from=zh-Hans");
        EXPECT_EQ(aseen.headers["ocp-apim-subscription-key"], "akey");
        EXPECT_EQ(aseen.headers["content-type"], "application/json");
        EXPECT_FALSE(aseen.headers.contains("ocp-apim-subscription-region")) << "a blank region sends no header";
        EXPECT_EQ(aseen.body, R"([{"Text":"你好 \"q\""}])");
        a.settings.azure_region = " japaneast ";
        ASSERT_TRUE(translate_engine_call(a.context(), "azure", "x", "ZH-HANT", std::nullopt));
        EXPECT_EQ(a.service.seen().at(1).headers["ocp-apim-subscription-region"], "japaneast");
        EXPECT_EQ(a.service.seen().at(1).target, "/translate?api-version=3.0&to=zh-Hant");

        Bench l;
        l.settings.libre_url = " " + l.service.base() + "/// ";
        l.service.answer(200, R"({"translatedText":"hola","detectedLanguage":{"language":"en"}})");
        auto libre = translate_engine_call(l.context(), "libre", "hello", "PT-BR", std::nullopt);
        ASSERT_TRUE(libre) << libre.error();
        EXPECT_EQ(libre->text, "hola");
        EXPECT_EQ(libre->detected_source, "EN");
        auto lseen = l.service.seen().at(0);
        EXPECT_EQ(lseen.target, "/translate");
        EXPECT_EQ(lseen.body, R"({"format":"text","q":"hello","source":"auto","target":"pt"})") << "no key, no api_key";
        l.store.put("libre_api_key", " lkey ");
        l.keys = std::make_unique<TranslateKeys>(&l.store);
        ASSERT_TRUE(translate_engine_call(l.context(), "libre", "hello", "JA", std::string("EN")));
        EXPECT_EQ(l.service.seen().at(1).body, R"({"api_key":"lkey","format":"text","q":"hello","source":"en","target":"ja"})");
    }

    TEST(TranslateEngines, MissingKeysAndAddressesAnswerWithoutARequest)
    {
        Bench b;
        struct Case {
            std::string engine;
            std::string libre_url;
            std::string text;
        };
        const Case cases[] = {
            { "deepl", "", "No DeepL API key is set. Add one under Settings → Translation engine" },
            { "google", "", "No Google API key is set. Add one under Settings → Translation engine" },
            { "azure", "", "No Azure API key is set. Add one under Settings → Translation engine" },
            { "libre", "", "No LibreTranslate URL is set. Enter one under Settings → Translation engine" },
            { "libre", " /// ", "No LibreTranslate URL is set. Enter one under Settings → Translation engine" },
        };
        for (const auto& c : cases) {
            b.settings.libre_url = c.libre_url;
            auto result = translate_engine_call(b.context(), c.engine, "Hello", "JA", std::nullopt);
            ASSERT_FALSE(result) << c.engine;
            EXPECT_EQ(result.error(), c.text);
        }
        b.language.set_from_language("ja");
        EXPECT_EQ(translate_engine_call(b.context(), "deepl", "x", "JA", std::nullopt).error(),
            "DeepL のAPIキーが設定されていません。設定 → 翻訳エンジン で登録してください");
        EXPECT_TRUE(b.service.seen().empty());
    }

    TEST(TranslateEngines, ErrorStatusesBecomeTheUsersTextsWithTheServicesDetail)
    {
        std::string long_body(300, 'x');
        struct Case {
            std::string engine;
            int status;
            std::string body;
            std::string text;
        };
        const Case cases[] = {
            { "deepl", 429, "", "Too many requests. Wait a moment and try again." },
            { "deepl", 456, R"({"message":"Quota exceeded"})",
                "The translation service's character limit (e.g. free tier) has been reached: Quota exceeded" },
            { "google", 456, "", "Translation API error (HTTP 456)" },
            { "azure", 503, "", "The translation service is having a temporary problem (HTTP 503). Try again shortly." },
            { "google", 403, R"({"error":{"message":"Quota exceeded; enable billing"}})",
                "The translation service's character limit (e.g. free tier) has been reached: Quota exceeded; enable billing" },
            { "google", 403, R"({"error":{"message":"Billing required"}})",
                "Billing is not enabled on the Google Cloud project (required even for the free tier): Billing required" },
            { "google", 400, R"({"error":{"message":"API key not valid. Please pass a valid API key."}})",
                "The API key (or its permissions) is not correct: API key not valid. Please pass a valid API key." },
            { "azure", 401, R"({"error":{"code":401000,"message":""}})",
                "The Azure API key or region is not correct: {\"error\":{\"code\":401000,\"message\":\"\"}}" },
            { "azure", 403, R"({"error":{"message":"Out of call volume quota"}})",
                "The translation service's character limit (e.g. free tier) has been reached: Out of call volume quota" },
            { "deepl", 401, long_body, "The API key (or its permissions) is not correct: " + std::string(200, 'x') + "…" },
            { "deepl", 404, "", "Translation API error (HTTP 404)" },
            { "libre", 404, "<html>not found</html>", "The LibreTranslate URL is not correct (/translate was not found): <html>not found</html>" },
            { "libre", 403, R"({"error":"Invalid API key"})", "LibreTranslate requires an API key, or the key is not correct: Invalid API key" },
            { "deepl", 400, R"({"message":"The translation service rejected the request"})",
                "The translation service rejected the request (e.g. an unsupported language pair)" },
        };
        for (const auto& c : cases) {
            Bench b;
            for (auto account : { "deepl_api_key", "google_api_key", "azure_api_key" })
                b.store.put(account, "secret-key-123");
            b.settings.libre_url = b.service.base();
            b.service.answer(c.status, c.body);
            auto result = translate_engine_call(b.context(), c.engine, "Hello", "JA", std::nullopt);
            ASSERT_FALSE(result) << c.engine << " " << c.status;
            EXPECT_EQ(result.error(), c.text) << c.engine << " " << c.status;
            EXPECT_NE(b.log().find("[translate] " + c.engine + " HTTP " + std::to_string(c.status)), std::string::npos);
            EXPECT_EQ(b.log().find("secret-key-123"), std::string::npos) << "a key is never logged";
        }
    }

    TEST(TranslateEngines, TransportFailuresAndOddBodiesAreTextsToo)
    {
        Bench b;
        b.store.put("deepl_api_key", "secret-key-123");
        b.context();
        auto context = b.context();
        context.endpoints.deepl_pro = "http://127.0.0.1:1";
        auto unreachable = translate_engine_call(context, "deepl", "x", "JA", std::nullopt);
        ASSERT_FALSE(unreachable);
        EXPECT_TRUE(unreachable.error().starts_with("Could not reach the translation service: ")) << unreachable.error();
        EXPECT_EQ(unreachable.error().find("secret-key-123"), std::string::npos);
        EXPECT_NE(b.log().find("[translate] transport error: "), std::string::npos);

        b.service.answer(200, "not json");
        EXPECT_TRUE(translate_engine_call(b.context(), "deepl", "x", "JA", std::nullopt).error().starts_with("unexpected response: "));
        b.service.answer(200, R"({"other":1})");
        EXPECT_EQ(translate_engine_call(b.context(), "deepl", "x", "JA", std::nullopt).error(), "response had no translations");
        b.store.put("google_api_key", "g");
        b.keys = std::make_unique<TranslateKeys>(&b.store);
        b.service.answer(200, R"({"data":{"translations":[]}})");
        EXPECT_EQ(translate_engine_call(b.context(), "google", "x", "JA", std::nullopt).error(), "empty Google response");
    }

    TEST(TranslateEngines, LibreKeyCrossesPlainHttpOnlyToThisMachine)
    {
        Bench b;
        b.store.put("libre_api_key", "lkey");
        b.settings.libre_url = "http://192.0.2.1:5000";
        auto refused = translate_engine_call(b.context(), "libre", "x", "JA", std::nullopt);
        ASSERT_FALSE(refused);
        EXPECT_EQ(refused.error().find("lkey"), std::string::npos);
        EXPECT_NE(refused.error().find("https://"), std::string::npos);
    }

    // A proxy set for the session (one that refuses every connection) must
    // never carry a request meant for this machine (nor a local service's key).
    TEST(TranslateEngines, RequestsToThisMachineNeverGoThroughTheEnvironmentsProxy)
    {
        ::setenv("http_proxy", "http://127.0.0.1:1", 1);
        ::setenv("all_proxy", "http://127.0.0.1:1", 1);
        Bench b;
        b.settings.libre_url = b.service.base();
        b.service.answer(200, R"({"translatedText":"やあ"})");
        auto result = translate_engine_call(b.context(), "libre", "hi", "JA", std::string("EN"));
        ::unsetenv("http_proxy");
        ::unsetenv("all_proxy");
        ASSERT_TRUE(result) << result.error();
        EXPECT_EQ(result->text, "やあ");
        EXPECT_EQ(b.service.seen().size(), 1u);
    }

    TEST(TranslateEngines, LanguageCodesFollowEachServicesTable)
    {
        struct Case {
            std::string code, google, azure, libre;
        };
        const Case cases[] = {
            { "ZH-HANT", "zh-TW", "zh-Hant", "zt" },
            { "zh", "zh-CN", "zh-Hans", "zh" },
            { "PT-PT", "pt-PT", "pt-pt", "pt" },
            { "PT-BR", "pt", "pt", "pt" },
            { "EN-US", "en", "en", "en" },
            { "ja", "ja", "ja", "ja" },
            { "en_GB", "en", "en", "en" },
        };
        for (const auto& c : cases) {
            EXPECT_EQ(google_lang_code(c.code), c.google) << c.code;
            EXPECT_EQ(azure_lang_code(c.code), c.azure) << c.code;
            EXPECT_EQ(libre_lang_code(c.code), c.libre) << c.code;
        }
        EXPECT_EQ(detected_lang_code("zh-Hans"), "ZH");
        EXPECT_EQ(detected_lang_code("en"), "EN");
        EXPECT_EQ(current_translate_engine({ " ", "", "" }), "deepl");
        EXPECT_EQ(current_translate_engine({ " google ", "", "" }), " google ") << "kept as stored: the DeepL path";
    }

    TEST(TranslateEngines, KeyTestAndUsageReportTheDeeplPeriod)
    {
        Bench b;
        EXPECT_EQ(deepl_usage(b.context()).error(), "No API key is set");
        EXPECT_EQ(test_translate_key(b.context(), "deepl").error(), "No API key is set");
        b.store.put("deepl_api_key", "k");
        b.keys = std::make_unique<TranslateKeys>(&b.store);
        b.service.answer(200, R"({"character_count":5,"character_limit":500000})");
        EXPECT_EQ(test_translate_key(b.context(), "deepl"), "Connected | Usage 5 / 500000 characters");
        auto usage_seen = b.service.seen().back();
        EXPECT_EQ(usage_seen.method, "GET");
        EXPECT_EQ(usage_seen.target, "/v2/usage");
        EXPECT_EQ(usage_seen.headers["authorization"], "DeepL-Auth-Key k");
        b.service.answer(200, R"({"character_count":7})");
        EXPECT_EQ(test_translate_key(b.context(), "deepl"), "Connected | Usage 7 characters");
        auto usage = deepl_usage(b.context());
        ASSERT_TRUE(usage);
        EXPECT_EQ(usage->count, 7);
        EXPECT_EQ(usage->limit, 0);
        b.language.set_from_language("ja");
        EXPECT_EQ(test_translate_key(b.context(), "deepl"), "接続OK ｜ 使用量 7 文字");

        // Any other name translates "Hello" from English to Japanese.
        b.language.set_from_language("en");
        b.service.answer(200, R"({"translations":[{"text":"こんにちは"}]})");
        EXPECT_EQ(test_translate_key(b.context(), "DeepL"), "Connected | Example: Hello → こんにちは");
        EXPECT_EQ(b.service.seen().back().body, "text=Hello&target_lang=JA&source_lang=EN");
        b.settings.libre_url = "";
        EXPECT_EQ(test_translate_key(b.context(), "libre").error(),
            "No LibreTranslate URL is set. Enter one under Settings → Translation engine");
    }

    TEST(TranslateEngines, TranslateTextUsesTheConfiguredEngineAndLetsEmptySourcesDetect)
    {
        Bench b;
        b.store.put("deepl_api_key", "k");
        b.settings.engine = "";
        b.service.answer(200, R"({"translations":[{"text":"   "}]})");
        for (std::optional<std::string> source : { std::optional<std::string>(), std::optional<std::string>("") }) {
            auto result = translate_text(b.context(), "   ", "JA", source);
            ASSERT_TRUE(result) << result.error();
            EXPECT_EQ(b.service.seen().back().body, "text=+++&target_lang=JA");
        }
    }

}
}
