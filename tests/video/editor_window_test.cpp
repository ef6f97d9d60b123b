#include "video/editor_window.h"

#include "../log_lines.h"
#include "../platform/fakes.h"
#include "base/atomic_file.h"

#include <gtest/gtest.h>

#include <fstream>
#include <mutex>

namespace orvane::video {
namespace {

    using namespace std::chrono_literals;
    using testing::lines_holding;
    using testing::ScratchFolder;

    // A window system that keeps one editor window and the main window as
    // rectangles, and can be told to move the editor behind the editor's back.
    struct Desk {
        std::mutex mutex;
        bool exists = false;
        bool visible = false;
        bool maximized = false;
        std::optional<EditorGeom> geom;
        std::optional<EditorGeom> main { EditorGeom { 200, 100, 1200, 800 } };
        std::vector<EditorMonitor> monitors { { { 0, 0, 1920, 1080 }, { 0, 0, 1920, 1040 }, 1, true },
            { { 1920, 0, 1280, 720 }, { 1920, 0, 1280, 720 }, 1, false } };
        std::vector<std::string> done;
        std::string title;
        // Where the window manager puts the window at its next show, if anywhere else.
        std::optional<EditorGeom> shove_on_show;
        std::optional<std::string> create_error;
    };

    class FakeDesk final : public EditorDesk {
    public:
        explicit FakeDesk(std::shared_ptr<Desk> desk)
            : m(std::move(desk))
        {
        }
        template<class F>
        auto read(F f) -> decltype(f())
        {
            std::lock_guard l(m->mutex);
            return f();
        }
        bool exists() override { return read([&] { return m->exists; }); }
        std::expected<void, std::string> create(const EditorWindowSpec& spec) override
        {
            std::lock_guard l(m->mutex);
            if (m->create_error)
                return std::unexpected(*m->create_error);
            m->exists = true;
            m->geom = spec.geom.value_or(EditorGeom { 440, 100, 1040, 880 });
            m->title = spec.title;
            m->done.push_back("create");
            return {};
        }
        std::optional<EditorGeom> geom() override { return read([&] { return m->geom; }); }
        std::optional<EditorGeom> main_geom() override { return read([&] { return m->main; }); }
        void place(const EditorGeom& geom) override
        {
            std::lock_guard l(m->mutex);
            m->geom = geom;
            m->done.push_back("place");
        }
        bool visible() override { return read([&] { return m->visible; }); }
        bool maximized() override { return read([&] { return m->maximized; }); }
        void show() override
        {
            std::lock_guard l(m->mutex);
            m->visible = true;
            if (m->shove_on_show)
                m->geom = *std::exchange(m->shove_on_show, std::nullopt);
            m->done.push_back("show");
        }
        void hide() override
        {
            std::lock_guard l(m->mutex);
            m->visible = false;
            m->done.push_back("hide");
        }
        void set_title(const std::string& title) override
        {
            std::lock_guard l(m->mutex);
            m->title = title;
        }
        void set_background(std::uint32_t) override { }
        std::vector<EditorMonitor> monitors() override { return read([&] { return m->monitors; }); }
        std::expected<void, std::string> start_resize(ResizeEdge) override
        {
            std::lock_guard l(m->mutex);
            m->done.push_back("resize");
            return {};
        }

    private:
        std::shared_ptr<Desk> m;
    };

    struct Editor {
        ScratchFolder folder;
        std::shared_ptr<Desk> desk = std::make_shared<Desk>();
        std::vector<std::string> logs;
        std::vector<EditorTarget> opened;
        int hidden = 0;
        bool recording = false;
        EditorServices::VideoSize video { 1920, 1080, false };
        std::optional<std::pair<double, double>> recorded_center;
        std::unique_ptr<EditorWindow> window;

        Editor()
        {
            EditorServices s;
            s.desk = std::make_unique<FakeDesk>(desk);
            s.geom_file = [this]() -> std::optional<fs::path> { return folder.path() / editor_geom_file_name; };
            s.english = [] { return true; };
            s.theme = [] { return std::string("dark"); };
            s.recording_active = [this] { return recording; };
            s.last_recording_center = [this] { return recorded_center; };
            s.probe = [this](const fs::path&) -> std::expected<EditorServices::VideoSize, std::string> { return video; };
            s.emit_open = [this](const EditorTarget& t) { opened.push_back(t); };
            s.emit_hidden = [this] { ++hidden; };
            s.log = [this](std::string_view line) { logs.emplace_back(line); };
            s.settle_pass = 1ms;
            s.guard_waits = {}; // the guard's passes would race the cases' own moves
            window = std::make_unique<EditorWindow>(std::move(s));
        }
        fs::path geom_file() const { return folder.path() / editor_geom_file_name; }
        void save_geom(std::string_view text) const { std::ofstream(geom_file()) << text; }
    };

    TEST(EditorWindowOpen, FirstOpenPlacesBesideTheMainWindowFittedToTheVideo)
    {
        Editor e;
        ASSERT_TRUE(e.window->open("/rec/clip.mp4", "later", false));
        // Default 1536 × 884 on the main window's monitor, then fitted around its centre
        // (as tall as the work area less 40 allows).
        EXPECT_EQ(e.desk->geom, (EditorGeom { 478.5, 0, 963, 1000 }));
        EXPECT_EQ(e.desk->title, "Edit video - clip.mp4");
        EXPECT_TRUE(e.desk->visible);
        EXPECT_EQ(e.window->target(), (EditorTarget { "/rec/clip.mp4", "later" }));
        EXPECT_TRUE(e.opened.empty()) << "a new page asks for its target";
        EXPECT_EQ(lines_holding(e.logs, "window created mode=later geom=default").size(), 1u);
        EXPECT_EQ(lines_holding(e.logs, "[video-editor] pre-fit /rec/clip.mp4 1920x1080 chrome=40x481").size(), 1u);
    }

    TEST(EditorWindowOpen, SecondOpenReusesTheWindowAndTellsThePage)
    {
        Editor e;
        ASSERT_TRUE(e.window->open("/rec/a.mp4", "later", false));
        e.window->hide("close button");
        e.video = { 640, 360, true };
        ASSERT_TRUE(e.window->open("/rec/b.mp4", "later", false));
        EXPECT_EQ(std::count(e.desk->done.begin(), e.desk->done.end(), "create"), 1);
        EXPECT_EQ(e.opened, (std::vector<EditorTarget> { { "/rec/b.mp4", "later" } }));
        EXPECT_EQ(e.desk->title, "Edit video - b.mp4");
        EXPECT_EQ(e.desk->geom->w, 820);
        EXPECT_EQ(e.desk->geom->h, 841);
        EXPECT_EQ(lines_holding(e.logs, "hidden geom (479,0) 963x1000 -> pre-place to").size(), 1u);
        EXPECT_EQ(lines_holding(e.logs, " cached)").size(), 1u);
    }

    TEST(EditorWindowOpen, SavedLaterIsRefusedWhileRecordingOrShownAndChangesNothing)
    {
        Editor e;
        e.recording = true;
        EXPECT_EQ(e.window->open("/rec/a.mp4", "after-record", true).error(), "saved recording is available to open later");
        EXPECT_FALSE(e.desk->exists);
        EXPECT_FALSE(e.window->target());
        // Without the flag the same call opens the editor even while recording.
        ASSERT_TRUE(e.window->open("/rec/a.mp4", "after-record", false));
        e.recording = false;
        EXPECT_EQ(e.window->open("/rec/b.mp4", "after-record", true).error(), "saved recording is available to open later");
        EXPECT_EQ(e.window->target()->path, "/rec/a.mp4");
        // Hidden and nothing records: the open goes ahead.
        e.window->hide("close button");
        EXPECT_TRUE(e.window->open("/rec/b.mp4", "after-record", true));
        EXPECT_EQ(e.window->target()->path, "/rec/b.mp4");
    }

    TEST(EditorWindowOpen, AfterARecordingItOpensCentredOnTheRecordedMonitor)
    {
        Editor e;
        e.recorded_center = { 2500, 300 };
        e.video = { 0, 0, false }; // no pre-fit
        e.save_geom(R"({"x":100,"y":50,"w":1400,"h":900})");
        ASSERT_TRUE(e.window->open("/rec/a.mp4", "after-record", false));
        EXPECT_EQ(e.desk->geom, (EditorGeom { 1920, 0, 1264, 680 }));
        EXPECT_EQ(lines_holding(e.logs, "geom=centered").size(), 1u);
        EXPECT_EQ(lines_holding(e.logs, "pre-fit skipped: no video size").size(), 1u);
    }

    TEST(EditorWindowOpen, ASavedGeometryOverTheMainWindowIsIgnored)
    {
        Editor e;
        e.video = { 0, 0, false };
        e.save_geom(R"({"x":210,"y":90,"w":1210,"h":830})");
        ASSERT_TRUE(e.window->open("/rec/a.mp4", "later", false));
        EXPECT_EQ(lines_holding(e.logs, "matches the main window -> ignored (zone signature)").size(), 1u);
        EXPECT_EQ(lines_holding(e.logs, "geom=default").size(), 1u);
    }

    TEST(EditorWindowOpen, ABuildFailureAnswersItsTextWithTheTargetStored)
    {
        Editor e;
        e.desk->create_error = "window video-editor already exists";
        EXPECT_EQ(e.window->open("/rec/a.mp4", "later", false).error(), "window video-editor already exists");
        EXPECT_EQ(e.window->target()->path, "/rec/a.mp4");
        EXPECT_EQ(lines_holding(e.logs, "[video-editor] build FAILED: window video-editor already exists").size(), 1u);
    }

    TEST(EditorWindowOpen, AWindowMovedAtItsShowIsPutBack)
    {
        Editor e;
        e.desk->shove_on_show = EditorGeom { 0, 0, 963, 1000 };
        ASSERT_TRUE(e.window->open("/rec/a.mp4", "later", false));
        EXPECT_EQ(e.desk->geom, (EditorGeom { 478.5, 0, 963, 1000 }));
        EXPECT_EQ(lines_holding(e.logs, "moved while cloaked (0,0) 963x1000 -> back to (479,0) 963x1000").size(), 1u);
        EXPECT_EQ(lines_holding(e.logs, "moved back 1 time(s)").size(), 1u);
    }

    TEST(EditorWindowSettle, MovesOfEightPixelsOrLessAreLeftAlone)
    {
        Editor e;
        ASSERT_TRUE(e.window->open("/rec/a.mp4", "later", false));
        auto meant = *e.window->intended();
        e.desk->geom = EditorGeom { meant.x + 8, meant.y - 8, meant.w, meant.h };
        EXPECT_EQ(e.window->settle(), 0);
        e.desk->geom = EditorGeom { meant.x + 9, meant.y, meant.w, meant.h };
        EXPECT_EQ(e.window->settle(), 1);
        EXPECT_EQ(e.desk->geom, meant);
    }

    TEST(EditorWindowHide, SavesTheGeometryUnlessItLiesOverTheMainWindow)
    {
        Editor e;
        ASSERT_TRUE(e.window->open("/rec/a.mp4", "later", false));
        e.desk->geom = EditorGeom { 300.5, 40, 1000, 800 };
        e.window->hide("close requested");
        EXPECT_EQ(e.hidden, 1);
        EXPECT_FALSE(e.desk->visible);
        EXPECT_EQ(parse_saved_geom(*base::read_text_file(e.geom_file())), (EditorGeom { 300.5, 40, 1000, 800 }));
        EXPECT_FALSE(fs::exists(e.geom_file().string() + ".tmp"));

        e.desk->geom = e.desk->main;
        e.window->hide("close button");
        EXPECT_EQ(parse_saved_geom(*base::read_text_file(e.geom_file())), (EditorGeom { 300.5, 40, 1000, 800 }));
        EXPECT_EQ(lines_holding(e.logs, "matches the main window -> not saved").size(), 1u);
        // The target stays for a page that asks again.
        EXPECT_EQ(e.window->target()->path, "/rec/a.mp4");
    }

    TEST(EditorWindowFit, FitsToThePagesChromeAndRemembersItForTheNextOpen)
    {
        Editor e;
        ASSERT_TRUE(e.window->open("/rec/a.mp4", "later", false));
        e.window->fit_video(1920, 1080, 60, 520);
        EXPECT_EQ(e.desk->geom->w, 913);
        EXPECT_EQ(e.desk->geom->h, 1000);
        EXPECT_EQ(e.window->intended(), e.desk->geom);
        auto places = std::count(e.desk->done.begin(), e.desk->done.end(), "place");
        e.window->fit_video(1920, 1080, 60, 520);
        EXPECT_EQ(std::count(e.desk->done.begin(), e.desk->done.end(), "place"), places) << "already fitted";
        EXPECT_EQ(lines_holding(e.logs, " (already) (work area 1920x1040)").size(), 1u);
        e.window->hide("close button");
        ASSERT_TRUE(e.window->open("/rec/b.mp4", "later", false));
        EXPECT_EQ(lines_holding(e.logs, "pre-fit /rec/b.mp4 1920x1080 chrome=60x520").size(), 1u);
    }

    TEST(EditorWindowResize, EdgesAreCheckedAndAMaximisedWindowStays)
    {
        Editor e;
        EXPECT_EQ(e.window->start_resize("north").error(), "unknown edge: north");
        EXPECT_TRUE(e.window->start_resize("east")) << "no window: nothing to do";
        ASSERT_TRUE(e.window->open("/rec/a.mp4", "later", false));
        EXPECT_TRUE(e.window->start_resize("south-east"));
        e.desk->maximized = true;
        EXPECT_TRUE(e.window->start_resize("west"));
        EXPECT_EQ(std::count(e.desk->done.begin(), e.desk->done.end(), "resize"), 1);
    }

}
}
