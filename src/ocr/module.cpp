#include "ocr/module.h"

#include "base/logs.h"
#include "capture/face.h"
#include "commands/owner_17.generated.h"
#include "ocr/engine.h"
#include "ocr/face.h"
#include "ocr/ocr_worker.h"
#include "ocr/region_text.h"
#include "ocr/text_cleanup.h"
#include "ocr/translate_engines.h"
#include "settings/face.h"
#include "settings/settings_store.h"
#include "shell/shell.h"

#include <memory>

namespace orvane::ocr {

namespace {

    using commands::Result;

    // What the module's bodies share; lives as long as the registry.
    struct OcrHost {
        explicit OcrHost(ModuleInputs& in)
            : recognizer(std::move(in.recognizer))
            , http_client(std::move(in.http))
            , credentials(std::move(in.credentials))
            , engine(*recognizer)
            , keys(credentials.get())
            , http(*http_client)
            , clipboard(std::move(in.clipboard))
            , shell(in.shell)
            , states(in.states)
        {
        }

        std::unique_ptr<platform::TextRecognizer> recognizer;
        std::unique_ptr<platform::HttpClient> http_client;
        std::unique_ptr<platform::CredentialStore> credentials;
        OcrEngine engine;
        TranslateKeys keys;
        const platform::HttpClient& http;
        std::unique_ptr<platform::ClipboardTextWriter> clipboard;
        shell::Shell* shell;
        commands::StateRegistry& states;

        settings::SettingsState* settings() const { return settings::settings_state(states); }

        TranslateContext translate_context()
        {
            auto* state = settings();
            return {
                .http = &http,
                .keys = &keys,
                .endpoints = {},
                .settings = [state]() -> TranslateSettings {
                    if (!state)
                        return {};
                    auto current = state->current();
                    return { current.translate_engine, current.azure_region, current.libre_url };
                },
                .language = state ? &state->ui_language_flag() : nullptr,
                .stderr_line = [](std::string_view line) { base::stderr_line(line); },
            };
        }

        std::expected<void, std::string> set_clipboard_text(std::string text)
        {
            if (!clipboard)
                return std::unexpected(std::string("no clipboard"));
            if (!shell)
                return clipboard->set_text(text);
            auto* writer = clipboard.get();
            auto done = shell->call_on_main([writer, text = std::move(text)] { return writer->set_text(text); });
            if (!done)
                return std::unexpected(std::string("the main thread did not answer"));
            return *done;
        }
    };

    // A region's text through the region session's frozen image, this
    // module's recogniser and translators, and the settings read once per
    // request.
    class OcrRegionText final : public RegionTextHost {
    public:
        explicit OcrRegionText(OcrHost& host)
            : m_host(host)
            , m_access(capture::region_text_access(host.states))
            , m_state(host.settings())
        {
        }
        RegionTextSeams seams()
        {
            return { .host = *this, .stderr_line = [](std::string_view line) { base::stderr_line(line); } };
        }
        bool stale_request(std::string_view name) override { return m_access && m_access->stale_request(name); }
        std::expected<pixels::RgbaImage, std::string> read_frozen(
            const std::function<pixels::RgbaImage(const pixels::RgbaImage&)>& reader) override
        {
            if (!m_access)
                return std::unexpected(std::string("No frozen image"));
            return m_access->read_frozen(reader);
        }
        std::expected<std::string, std::string> recognize(pixels::RgbaImage crop) override
        {
            return ocr_worker(m_host.engine, crop);
        }
        std::expected<void, std::string> set_clipboard_text(std::string text) override
        {
            return m_host.set_clipboard_text(std::move(text));
        }
        bool feedback_sound() override { return !m_state || m_state->current().feedback_sound; }
        void play_shutter_sound() override
        {
            if (m_access && m_access->play_shutter_sound)
                m_access->play_shutter_sound();
        }
        std::string target_lang() override
        {
            return m_state ? m_state->current().translate_target_lang : std::string("JA");
        }
        std::expected<commands::TranslateTextResult, std::string> translate(std::string text, std::string target) override
        {
            auto context = m_host.translate_context();
            auto engine_name = current_translate_engine(context.settings());
            return translate_engine_call(context, engine_name, text, target, std::nullopt);
        }

    private:
        OcrHost& m_host;
        capture::RegionTextAccess* m_access;
        settings::SettingsState* m_state;
    };

    // A second owner of the engine and the capture readers, which a
    // recognition on another thread shares so they outlive the registry's
    // teardown until it ends.
    struct EngineKeeper {
        std::shared_ptr<OcrEngine> engine;
        std::shared_ptr<platform::RecognitionWorkers> capture_readers;
    };

    template<class F> auto with_host(const commands::AppHandle& app, F&& body)
    {
        using R = decltype(body(std::declval<OcrHost&>()));
        auto* host = app.states ? app.states->get<OcrHost>() : nullptr;
        if (!host)
            return R(std::unexpected(std::string("OCR not ready")));
        return body(*host);
    }

}

std::expected<std::string, std::string> recognize_capture_text(const commands::StateRegistry& states,
    std::span<const std::uint8_t> encoded_image, const std::function<bool()>& stop_requested)
{
    // Owned for the call: the library's index thread may still be
    // recognising while the application tears its state down.
    auto keeper = states.share<EngineKeeper>();
    if (keeper && keeper->capture_readers)
        return keeper->capture_readers->recognize(encoded_image, stop_requested);
    // An engine managed on its own (a test's) is used as it is.
    auto engine = keeper ? keeper->engine : states.share<OcrEngine>();
    if (!engine)
        return std::unexpected(std::string("no OCR engine: not available yet"));
    return engine->recognize_text(encoded_image, false, stop_requested);
}

void release_capture_models(const commands::StateRegistry& states)
{
    // Owned as above: the index's last worker rests the models as it ends,
    // which an exit makes happen while the registry lets this module go.
    auto keeper = states.share<EngineKeeper>();
    if (keeper && keeper->capture_readers)
        keeper->capture_readers->rest();
    if (auto engine = keeper ? keeper->engine : states.share<OcrEngine>())
        engine->release_idle_models();
}

void fill_module(commands::ModuleFill& fill, ModuleInputs inputs)
{
    auto host = std::make_shared<OcrHost>(inputs);
    fill.state(host);
    fill.state(std::shared_ptr<OcrEngine>(host, &host->engine));
    fill.state(std::make_shared<EngineKeeper>(EngineKeeper {
        std::shared_ptr<OcrEngine>(host, &host->engine), std::shared_ptr(std::move(inputs.capture_readers)) }));
    OcrHost* raw = host.get();

    ORVANE_BODY(fill, ocr_languages) = [raw]() -> Result<std::vector<std::string>> { return raw->engine.language_list(); };
    ORVANE_BODY(fill, ocr_region) = [](commands::OcrRegionArgs&& args) {
        return with_host(args.app, [&](OcrHost& host) -> Result<std::string> {
            OcrRegionText text(host);
            return ocr_region(text.seams(), { args.x, args.y, args.width, args.height });
        });
    };
    ORVANE_BODY(fill, translate_region) = [](commands::TranslateRegionArgs&& args) {
        return with_host(args.app, [&](OcrHost& host) -> Result<commands::TranslateRegionResult> {
            OcrRegionText text(host);
            return translate_region(text.seams(), { args.x, args.y, args.width, args.height });
        });
    };
    ORVANE_BODY(fill, has_translate_key) = [raw](commands::HasTranslateKeyArgs&& args) -> Result<bool> {
        return raw->keys.has_key(args.engine);
    };
    ORVANE_BODY(fill, set_translate_key) = [raw](commands::SetTranslateKeyArgs&& args) -> Result<void> {
        return raw->keys.set_key(args.engine, args.key);
    };
    ORVANE_BODY(fill, translate_text) = [](commands::TranslateTextArgs&& args) {
        return with_host(args.app, [&](OcrHost& host) -> Result<commands::TranslateTextResult> {
            return translate_text(host.translate_context(), args.text, args.target_lang, std::move(args.source_lang));
        });
    };
    ORVANE_BODY(fill, test_translate_key) = [](commands::TestTranslateKeyArgs&& args) {
        return with_host(args.app,
            [&](OcrHost& host) -> Result<std::string> { return test_translate_key(host.translate_context(), args.engine); });
    };
    ORVANE_BODY(fill, deepl_usage) = [raw]() -> Result<commands::DeeplUsage> {
        return deepl_usage(raw->translate_context());
    };
}

commands::ModuleRow module_row()
{
    return { "ocr", module_owner, [](commands::ModuleFill& fill, commands::ModuleContext& c) {
                auto& platform = c.platform;
                // A platform built without them (tests) leaves the commands unfilled.
                if (!platform.image_codec)
                    return;
                fill_module(fill,
                    { .recognizer = platform::make_linux_text_recognizer(),
                        .capture_readers = platform::make_linux_recognition_workers(),
                        .http = platform::make_linux_http_client(),
                        .credentials = commands::credential_store(c),
                        .clipboard = platform::make_linux_clipboard_text_writer(),
                        .shell = &c.shell,
                        .states = c.states });
            } };
}

}
