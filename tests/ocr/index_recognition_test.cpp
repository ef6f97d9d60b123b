#include "library/library.h"
#include "library/search.h"
#include "ocr/engine.h"
#include "ocr/face.h"

#include "app/log_support.h"
#include "ocr_support.h"
#include "platform/fakes.h"
#include "text_fixtures.h"

#include <gtest/gtest.h>

#include <fstream>

namespace orvane::ocr {
namespace {

    namespace fs = std::filesystem;

    // The library's index with the real recognition engine behind the OCR
    // subsystem's face, as the application wires it.
    class FaceRecognizer final : public library::Recognizer {
    public:
        explicit FaceRecognizer(const commands::StateRegistry& states)
            : m_states(states)
        {
        }
        std::expected<std::string, std::string> recognize(
            std::span<const std::uint8_t> bytes, const library::StopRequested& stop_requested) override
        {
            return recognize_capture_text(m_states, bytes, stop_requested);
        }

    private:
        const commands::StateRegistry& m_states;
    };

    struct IndexedLibrary {
        orvane::testing::ScratchLogs logs;
        orvane::testing::ScratchFolder home;
        orvane::testing::FakeEnvironment environment { { "HOME", home.path().string() }, { "TMPDIR", home.path().string() } };
        std::unique_ptr<platform::Folders> folders = platform::make_linux_folders(environment, "com.quenlow.orvane");
        std::unique_ptr<platform::ImageCodec> codec = platform::make_linux_image_codec();
        std::unique_ptr<platform::TextRecognizer> text_recognizer = platform::make_linux_text_recognizer();
        commands::StateRegistry states;
        FaceRecognizer recognizer { states };
        base::UiLanguageFlag language;
        std::unique_ptr<library::Library> library;

        IndexedLibrary()
        {
            fs::create_directories(save_dir());
            library = std::make_unique<library::Library>(library::LibraryServices {
                .folders = folders.get(),
                .save_fields = [this] { return library::SaveFolderFields { .save_dir = save_dir() }; },
                .language = [this]() -> const base::UiLanguageFlag& { return language; },
                .bump_rev = [] {},
                .codec = codec.get(),
                .video = nullptr,
                .recognizer = &recognizer,
                .emit = [](std::string_view, std::string) {},
            });
        }
        fs::path save_dir() const { return home.path() / "Captures"; }

        std::string save_capture(const std::string& name, const std::string& text)
        {
            auto png = *codec->encode_png(
                orvane::ocr::testing::render_text_fixture({ name, text, "DejaVu Sans", 14, orvane::ocr::testing::Theme::light }));
            auto path = save_dir() / name;
            std::ofstream(path, std::ios::binary) << png;
            return path.string();
        }

        std::vector<std::string> found(std::string_view query)
        {
            std::vector<std::string> paths;
            auto entries = library::search_captures(*library, query);
            if (entries)
                for (const auto& entry : *entries)
                    paths.push_back(entry.path);
            return paths;
        }
    };

    TEST(OcrIndex, WithoutTheEngineNoRowIsWrittenAndSearchFindsOnlyNames)
    {
        IndexedLibrary l;
        ASSERT_TRUE(l.library->open_index());
        auto shot = l.save_capture("shot-a.png", "Quarterly invoice summary");
        l.library->index().upsert(shot);
        EXPECT_FALSE(l.library->index().has_row(shot));
        EXPECT_NE(l.logs.stderr_text().find("no OCR engine: not available yet"), std::string::npos);
        EXPECT_TRUE(l.found("invoice").empty());
    }

    TEST(OcrIndex, SavedCaptureIsFoundByAWordOfItsText)
    {
        IndexedLibrary l;
        OcrEngine engine(*l.text_recognizer);
        l.states.manage(std::shared_ptr<OcrEngine>(&engine, [](OcrEngine*) {}));
        ASSERT_TRUE(l.library->open_index());

        auto saved = l.save_capture("shot-b.png", "Quarterly invoice summary");
        l.library->spawn_index_file(saved);
        l.library->jobs().wait_idle(std::chrono::seconds(60));
        EXPECT_EQ(l.found("invoice"), std::vector<std::string> { saved });

        // Captures already in the folder are recognised by the backfill.
        auto older = l.save_capture("older.png", "Shipping label printer");
        l.library->backfill();
        EXPECT_EQ(l.found("printer"), std::vector<std::string> { older });
        EXPECT_TRUE(l.found("nonexistentword").empty());
    }

}
}
