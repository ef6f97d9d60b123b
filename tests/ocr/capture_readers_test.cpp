#include "platform/recognition_workers.h"

#include "ocr/engine.h"
#include "ocr/screen_corpus.h"
#include "ocr_support.h"
#include "paths.h"
#include "text_fixtures.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <fstream>
#include <sstream>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace orvane::ocr {
namespace {

    using namespace std::chrono_literals;

    std::unique_ptr<platform::RecognitionWorkers> real_readers()
    {
        return platform::make_linux_recognition_workers(orvane::testing::binary_dir() + "/orvane_recognition");
    }

    // A /proc file's text; empty once the process is gone (a stream would
    // throw when the process ends between the open and the read).
    std::string proc_text(const std::string& path)
    {
        std::string text;
        int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            return text;
        char buffer[4096];
        for (ssize_t got; (got = ::read(fd, buffer, sizeof buffer)) > 0;)
            text.append(buffer, std::size_t(got));
        ::close(fd);
        return text;
    }

    // The processes `pid` started that still run (zombies count).
    std::vector<pid_t> children_of(pid_t pid)
    {
        std::vector<pid_t> out;
        std::error_code error;
        for (const auto& task : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task", error)) {
            std::istringstream in(proc_text(task.path() / "children"));
            for (pid_t child = 0; in >> child;)
                out.push_back(child);
        }
        return out;
    }

    bool alive(pid_t pid)
    {
        std::string text = proc_text("/proc/" + std::to_string(pid) + "/stat");
        // Gone, or dead and waiting for its parent.
        auto state = text.find(") ");
        return state != std::string::npos && text[state + 2] != 'Z';
    }

    bool within(std::chrono::milliseconds bound, const std::function<bool()>& done)
    {
        const auto deadline = std::chrono::steady_clock::now() + bound;
        while (!done()) {
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            std::this_thread::sleep_for(10ms);
        }
        return true;
    }

    // The processor time `pid` has used, in clock ticks.
    long cpu_ticks(pid_t pid)
    {
        std::string text = proc_text("/proc/" + std::to_string(pid) + "/stat");
        std::istringstream fields(text.substr(std::min(text.size(), text.rfind(')') + 2)));
        std::string field;
        long utime = 0, stime = 0;
        // After the state, the eleventh and twelfth fields.
        for (int i = 0; i < 11 && fields >> field; ++i) { }
        fields >> utime >> stime;
        return utime + stime;
    }

    // The helper this test process started: its only child.
    pid_t the_helper()
    {
        auto children = children_of(::getpid());
        return children.size() == 1 ? children.front() : -1;
    }

    struct Pictures {
        std::unique_ptr<platform::ImageCodec> codec = platform::make_linux_image_codec();
        std::string english = *codec->encode_png(testing::render_text_fixture(
            { "settings", "Display settings\nNetwork and sharing", "DejaVu Sans", 14, testing::Theme::light }));
        std::string japanese = *codec->encode_png(
            testing::render_text_fixture({ "menu", "ファイルを開く\n名前を付けて保存", "IPAGothic", 16, testing::Theme::light }));
    };

    // Each reader's text is the index's own reading in this process, to the
    // byte, readers at once or one after another; a worker ends with its
    // image, the helper with the readers' rest, and the next read starts
    // the helper anew.
    TEST(CaptureReaders, ReadAsTheIndexReadsInProcessAndEndWithTheirImageAndTheRest)
    {
        Pictures pictures;
        auto recognizer = platform::make_linux_text_recognizer();
        OcrEngine engine(*recognizer);
        auto readers = real_readers();
        const std::string* images[] = { &pictures.english, &pictures.japanese };
        std::expected<std::string, std::string> read[2];
        std::thread other([&] { read[1] = readers->recognize(testing::bytes_of(*images[1]), {}); });
        read[0] = readers->recognize(testing::bytes_of(*images[0]), {});
        other.join();
        for (int i = 0; i < 2; ++i) {
            ASSERT_TRUE(read[i]) << read[i].error();
            EXPECT_EQ(*read[i], engine.recognize_text(testing::bytes_of(*images[i]), false)) << i;
        }
        EXPECT_NE(read[1]->find("保存"), std::string::npos) << *read[1];
        EXPECT_EQ(readers->recognize(testing::bytes_of(pictures.english), {}), read[0]);
        const pid_t helper = the_helper();
        ASSERT_GT(helper, 0);
        EXPECT_TRUE(within(5s, [&] { return children_of(helper).empty(); })) << "a worker outlived its image";
        readers->rest();
        EXPECT_FALSE(alive(helper));
        EXPECT_TRUE(readers->recognize(testing::bytes_of(pictures.english), {})) << "the next call starts a helper anew";
        EXPECT_NE(the_helper(), helper);
    }

    // A worker that dies costs its image alone; a stop ends the read and its
    // worker at once, well within the program's second for its exit.
    TEST(CaptureReaders, AWorkerThatDiesFailsItsImageAndAStopEndsTheReadAtOnce)
    {
        Pictures pictures;
        // A whole dense screen: seconds of reading, time enough to act
        // while a worker reads it.
        const auto screen = *pictures.codec->encode_png(testing::full_screen_sample().image);
        auto readers = real_readers();
        ASSERT_TRUE(readers->recognize(testing::bytes_of(pictures.english), {}));
        const pid_t helper = the_helper();
        ASSERT_GT(helper, 0);

        struct Case {
            std::string name;
            std::function<void(std::atomic<bool>& stop, pid_t worker)> act;
            std::string error;
        };
        const Case cases[] = {
            { "killed", [](std::atomic<bool>&, pid_t worker) { ::kill(worker, SIGKILL); },
                "OCR recognition failed: the recognition worker ended" },
            { "stopped", [](std::atomic<bool>& stop, pid_t) { stop = true; }, "OCR recognition stopped" },
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(c.name);
            ASSERT_TRUE(within(5s, [&] { return children_of(helper).empty(); })) << "a worker outlived its image";
            std::atomic<bool> stop { false };
            std::expected<std::string, std::string> read;
            std::chrono::steady_clock::time_point ended;
            std::thread reader([&] {
                read = readers->recognize(testing::bytes_of(screen), [&] { return stop.load(); });
                ended = std::chrono::steady_clock::now();
            });
            // Acted on once the screen's worker reads it.
            pid_t worker = -1;
            const bool reading = within(5s, [&] {
                auto workers = children_of(helper);
                worker = workers.empty() ? -1 : workers.front();
                return worker > 0 && cpu_ticks(worker) >= 10;
            });
            if (!reading) {
                stop = true;
                reader.join();
                FAIL() << "no worker took the screen";
            }
            const auto acted = std::chrono::steady_clock::now();
            c.act(stop, worker);
            reader.join();
            ASSERT_FALSE(read);
            EXPECT_EQ(read.error(), c.error);
            EXPECT_LT(ended - acted, 500ms);
            EXPECT_TRUE(within(5s, [&] { return !alive(worker); })) << "the worker read on";
            // The next image is read by a new worker.
            auto next = readers->recognize(testing::bytes_of(pictures.english), {});
            ASSERT_TRUE(next) << next.error();
            EXPECT_NE(next->find("Network"), std::string::npos) << *next;
        }
        EXPECT_EQ(the_helper(), helper) << "the helper lived through its workers' ends";
    }

    // The helper and its workers end with the program, also when it is
    // killed in the middle of a read and can tidy nothing up.
    TEST(CaptureReaders, TheHelperAndItsWorkersEndWhenTheProgramIsKilled)
    {
        Pictures pictures;
        const auto screen = *pictures.codec->encode_png(testing::full_screen_sample().image);
        int ends[2];
        ASSERT_EQ(::pipe(ends), 0);
        const pid_t program = ::fork();
        ASSERT_GE(program, 0);
        if (program == 0) {
            ::close(ends[0]);
            auto readers = real_readers();
            std::thread([&] { (void)readers->recognize(testing::bytes_of(screen), {}); }).detach();
            pid_t ids[2] = { -1, -1 };
            within(10s, [&] {
                ids[0] = the_helper();
                auto workers = ids[0] > 0 ? children_of(ids[0]) : std::vector<pid_t> {};
                ids[1] = workers.empty() ? -1 : workers.front();
                return ids[1] > 0;
            });
            if (::write(ends[1], ids, sizeof ids) != sizeof ids)
                ::_exit(1);
            ::pause();
            ::_exit(0);
        }
        ::close(ends[1]);
        pid_t ids[2] = { -1, -1 };
        const bool told = ::read(ends[0], ids, sizeof ids) == sizeof ids;
        ::close(ends[0]);
        ::kill(program, SIGKILL);
        ::waitpid(program, nullptr, 0);
        ASSERT_TRUE(told);
        ASSERT_GT(ids[0], 0) << "the program started no helper";
        ASSERT_GT(ids[1], 0) << "the helper started no worker";
        EXPECT_TRUE(within(5s, [&] { return !alive(ids[0]) && !alive(ids[1]); }))
            << "helper " << ids[0] << " or worker " << ids[1] << " outlived the program";
    }

    TEST(CaptureReaders, AMissingHelperFailsEachReadWithWhereItWasLookedFor)
    {
        auto readers = platform::make_linux_recognition_workers("/nonexistent/orvane_recognition");
        auto read = readers->recognize(testing::bytes_of(std::string("png")), {});
        ASSERT_FALSE(read);
        EXPECT_EQ(read.error(),
            "OCR recognition failed: cannot start /nonexistent/orvane_recognition: No such file or directory");
    }

}
}
