// The library's index thread reaches the OCR module through the registry
// and may still be in a call while the application lets the module go: what
// the call uses must stay until it returns.

#include "commands/module.h"
#include "commands/state_registry.h"
#include "ocr/face.h"
#include "ocr/module.h"
#include "platform/http_client.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace orvane::ocr {
namespace {

    using namespace std::chrono_literals;

    // What the module's services saw, in order; one step can be held.
    struct Trail {
        std::mutex mutex;
        std::condition_variable changed;
        std::vector<std::string> events;
        bool released = false;

        void add(std::string event)
        {
            std::lock_guard lock(mutex);
            events.push_back(std::move(event));
            changed.notify_all();
        }
        bool wait_for(const std::string& event)
        {
            std::unique_lock lock(mutex);
            return changed.wait_for(lock, 10s, [&] { return std::ranges::find(events, event) != events.end(); });
        }
        // Blocks the calling service until `release`.
        void hold()
        {
            std::unique_lock lock(mutex);
            changed.wait_for(lock, 10s, [&] { return released; });
        }
        void release()
        {
            std::lock_guard lock(mutex);
            released = true;
            changed.notify_all();
        }
        std::vector<std::string> seen()
        {
            std::lock_guard lock(mutex);
            return events;
        }
    };

    class TrailRecognizer final : public platform::TextRecognizer {
    public:
        explicit TrailRecognizer(Trail& trail)
            : m_trail(trail)
        {
        }
        ~TrailRecognizer() override { m_trail.add("recognizer gone"); }
        std::vector<platform::RecognizerLanguage> languages() const override { return {}; }
        std::expected<std::vector<platform::RecognizedLine>, std::string> recognize_lines(
            const pixels::RgbaImage&, std::span<const std::string>, const platform::StopRequested&) const override
        {
            return std::vector<platform::RecognizedLine> {};
        }
        std::uint32_t max_image_dimension() const override { return 10000; }
        void release_idle_models() const override { m_trail.add("models released"); }

    private:
        Trail& m_trail;
    };

    // The recognition workers, whose rest is held until the test lets it go.
    class HeldReaders final : public platform::RecognitionWorkers {
    public:
        explicit HeldReaders(Trail& trail)
            : m_trail(trail)
        {
        }
        ~HeldReaders() override { m_trail.add("readers gone"); }
        std::expected<std::string, std::string> recognize(
            std::span<const std::uint8_t>, const std::function<bool()>&) override
        {
            return std::string();
        }
        void rest() override
        {
            m_trail.add("readers resting");
            m_trail.hold();
        }

    private:
        Trail& m_trail;
    };

    TEST(OcrTeardown, AModelReleaseInHandWhenTheModuleIsLetGoEndsOnWhatItOwns)
    {
        Trail trail;
        // Storage that stays when the registry's teardown has run, as the
        // application's does while its teardown waits for the index.
        std::optional<commands::StateRegistry> states(std::in_place);
        commands::Bodies bodies;
        {
            commands::ModuleFill fill(bodies, { .states = &*states });
            fill.begin("ocr", module_owner);
            fill_module(fill,
                { .recognizer = std::make_unique<TrailRecognizer>(trail),
                    .capture_readers = std::make_unique<HeldReaders>(trail),
                    .http = platform::make_linux_http_client(),
                    .credentials = nullptr,
                    .clipboard = nullptr,
                    .shell = nullptr,
                    .states = *states });
            ASSERT_TRUE(fill.result()) << fill.result().error();
        }

        // The index's last worker rests the models as it ends.
        auto& registry = *states;
        std::thread index([&registry] { release_capture_models(registry); });
        EXPECT_TRUE(trail.wait_for("readers resting"));
        states.reset();
        trail.add("registry let go");
        trail.release();
        index.join();

        auto seen = trail.seen();
        ASSERT_EQ(seen.size(), 5u) << ::testing::PrintToString(seen);
        EXPECT_EQ(std::vector(seen.begin(), seen.begin() + 3),
            (std::vector<std::string> { "readers resting", "registry let go", "models released" }));
        EXPECT_THAT(std::vector(seen.begin() + 3, seen.end()),
            ::testing::UnorderedElementsAre("recognizer gone", "readers gone"));
    }

}
}
