#include "library/library.h"
#include "library/search.h"
#include "ocr/engine.h"
#include "ocr/face.h"

#include "app/log_support.h"
#include "files.h"
#include "ocr_support.h"
#include "paths.h"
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
        orvane::testing::FakeEnvironment environment { { "HOME", home.path().string() },
            { "TMPDIR", home.path().string() } };
        std::unique_ptr<platform::Folders> folders
            = platform::make_linux_folders(environment, "com.quenlow.orvane");
        std::unique_ptr<platform::ImageCodec> codec = platform::make_linux_image_codec();
        std::unique_ptr<platform::TextRecognizer> text_recognizer = platform::make_linux_text_recognizer();
        commands::StateRegistry states;
        FaceRecognizer recognizer { states };
        base::UiLanguageFlag language;
        std::unique_ptr<OcrEngine> engine;
        std::unique_ptr<library::Library> library;

        IndexedLibrary()
        {
            fs::create_directories(save_dir());
            library = std::make_unique<library::Library>(library::LibraryServices {
                .folders = folders.get(),
                .save_fields = [this] { return settings::SaveFolderFields { .save_dir = save_dir() }; },
                .language = [this]() -> const base::UiLanguageFlag& { return language; },
                .bump_rev = [] {},
                .codec = codec.get(),
                .video = nullptr,
                .recognizer = &recognizer,
                .emit = [](std::string_view, std::string) {},
            });
        }
        fs::path save_dir() const { return home.path() / "Captures"; }

        // The real engine behind the face, and the index open.
        void open_with_engine()
        {
            engine = std::make_unique<OcrEngine>(*text_recognizer);
            states.manage(std::shared_ptr<OcrEngine>(engine.get(), [](OcrEngine*) {}));
            ASSERT_TRUE(library->open_index());
        }

        void index_saved(const std::string& path)
        {
            library->spawn_index_file(path);
            library->jobs().wait_idle(std::chrono::seconds(60));
        }

        std::string save_capture(const std::string& name, const std::string& text)
        {
            auto png = *codec->encode_png(orvane::ocr::testing::render_text_fixture(
                { name, text, "DejaVu Sans", 14, orvane::ocr::testing::Theme::light }));
            auto path = save_dir() / name;
            std::ofstream(path, std::ios::binary) << png;
            return path.string();
        }

        // A picture file of a real window, saved as a capture.
        std::string save_window(const std::string& name, const std::string& fixture)
        {
            auto path = save_dir() / name;
            fs::copy_file(fs::path(orvane::testing::fixtures_dir()) / "ocr" / fixture, path);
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
        l.open_with_engine();

        auto saved = l.save_capture("shot-b.png", "Quarterly invoice summary");
        l.index_saved(saved);
        EXPECT_EQ(l.found("invoice"), std::vector<std::string> { saved });

        // Captures already in the folder are recognised by the backfill.
        auto older = l.save_capture("older.png", "Shipping label printer");
        l.library->backfill();
        EXPECT_EQ(l.found("printer"), std::vector<std::string> { older });
        EXPECT_TRUE(l.found("nonexistentword").empty());
    }

    // A terminal (xterm, DejaVu Sans Mono at 13 px) listing a folder: the
    // engine reads each underscore of its names as a space, so a search for
    // a name as the capture shows it found nothing.
    TEST(OcrIndex, ACaptureOfATerminalIsFoundByTheFileNamesItShows)
    {
        IndexedLibrary l;
        l.open_with_engine();

        auto saved = l.save_window("terminal.png", "terminal-file-list.png");
        l.index_saved(saved);
        for (const char* name : { "invoice_1187", "invoice_1187.pdf", "quarterly_summary.xlsx",
                 "build_log_2024-03-01.txt", "__debug__", "$OUT", "-O2 -Wall" })
            EXPECT_EQ(l.found(name), std::vector<std::string> { saved }) << name;
        EXPECT_TRUE(l.found("invoice_1189").empty());
    }

    // Xterm showing a Japanese memo (IPAGothic beside DejaVu Sans Mono): the
    // index read each block once with the English model first, which kept
    // short kanji as the Latin it made of them ("5階" as "SH", "佐藤、田中" as
    // "AR. AR,"), and the English model alone read a full-width bracket with
    // a letter more ("（木）" as "(A木)"), so a search for the words on screen
    // missed the capture and one for the misreading found it.
    TEST(OcrIndex, CapturesOfAJapaneseTerminalAreFoundByTheWordsTheyShow)
    {
        struct Case {
            std::string fixture;
            std::vector<std::string> shown, misread;
        };
        const Case cases[] = {
            { "xterm-japanese-light.png", { "本社5階", "5階", "佐藤、田中", "28日(木)", "report.pdf" }, { "SH", "AR." } },
            { "xterm-japanese-dark.png", { "本社5階", "5階", "佐藤、田中", "28日(木)", "ls -l" }, { "SH", "AR." } },
            { "xterm-japanese-small.png", { "本社5階", "5階", "佐藤、田中", "28日(木)", "ls -l" }, { "SH", "AR." } },
        };
        IndexedLibrary l;
        l.open_with_engine();
        for (const auto& c : cases) {
            auto saved = l.save_window(c.fixture, c.fixture);
            l.index_saved(saved);
            auto bytes = orvane::testing::read_file(saved);
            auto text = l.engine->recognize_text(testing::bytes_of(bytes), false);
            const std::string read = text ? *text : text.error();
            auto finds = [&](const std::string& query) { return std::ranges::count(l.found(query), saved) == 1; };
            for (const auto& word : c.shown)
                EXPECT_TRUE(finds(word)) << c.fixture << ": " << word << " does not find the capture read as\n" << read;
            for (const auto& word : c.misread)
                EXPECT_FALSE(finds(word)) << c.fixture << ": " << word << " finds the capture read as\n" << read;
        }
    }

}
}
