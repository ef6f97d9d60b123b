#include "video/temp_outputs.h"

#include "../platform/fakes.h"
#include "platform/process.h"
#include "video/media_worker.h"
#include "video_support.h"

#include <fmt/format.h>

#include <gtest/gtest.h>

#include <fstream>

#include <sys/wait.h>
#include <unistd.h>

namespace orvane::video {
namespace {

    using testing::ScratchFolder;

    using testing::on_disk;

    // The id of a process that has ended (and been reaped).
    std::uint32_t ended_pid()
    {
        pid_t child = ::fork();
        if (child == 0)
            ::_exit(0);
        ::waitpid(child, nullptr, 0);
        return std::uint32_t(child);
    }

    constexpr std::string_view uuid = "0f8fad5b-d9cb-469f-a165-70867728950e";

    class TempSweep : public ::testing::Test {
    protected:
        ScratchFolder folder;
        fs::path index = folder.path() / "index";
        fs::path saves = folder.path() / "saves";
        TempOutputs temps { index, platform::current_process_id() };

        void SetUp() override
        {
            fs::create_directories(index);
            fs::create_directories(saves);
        }

        fs::path temp_file(std::string_view id = uuid)
        {
            fs::path temp = saves / (std::string(temp_name_prefix) + std::string(id) + ".mp4");
            std::ofstream(temp) << "partial";
            return temp;
        }

        fs::path entry(std::string_view name, const fs::path& content, std::chrono::seconds age = {})
        {
            fs::path path = index / name;
            std::ofstream(path) << content.native();
            fs::last_write_time(path, fs::file_time_type::clock::now() - age);
            return path;
        }
    };

    TEST_F(TempSweep, RemovesWhatAnEndedOwnerLeftAndKeepsWhatALiveOneHolds)
    {
        using namespace std::chrono_literals;
        struct Case {
            const char* name;
            std::string entry_name;
            std::chrono::seconds age;
            bool removed;
        };
        const std::string live = std::to_string(::getppid());
        const Case cases[] = {
            { "owner ended", fmt::format("{}.{}.path", uuid, ended_pid()), 0s, true },
            { "owner alive, six days", fmt::format("{}.{}.path", uuid, live), 6 * 86'400s, false },
            { "owner alive, seven days and a second", fmt::format("{}.{}.path", uuid, live), 7 * 86'400s + 1s, true },
            { "no process id", fmt::format("{}.path", uuid), 0s, true },
            { "this process, not registered", fmt::format("{}.{}.path", uuid, platform::current_process_id()), 0s, true },
            { "upper-case UUID", "0F8FAD5B-D9CB-469F-A165-70867728950E.1.path", 0s, false },
            { "plus-signed process id", fmt::format("{}.+{}.path", uuid, ended_pid()), 0s, false },
            { "leading zero", fmt::format("{}.0{}.path", uuid, ended_pid()), 0s, false },
            { "more after .path", fmt::format("{}.{}.path.bak", uuid, ended_pid()), 0s, false },
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(c.name);
            std::string id(uuid);
            if (c.entry_name.starts_with("0F8F"))
                id = "0F8FAD5B-D9CB-469F-A165-70867728950E";
            fs::path temp = temp_file(id);
            fs::path listed = entry(c.entry_name, temp, c.age);
            temps.sweep();
            EXPECT_EQ(!on_disk(temp), c.removed);
            EXPECT_EQ(!on_disk(listed), c.removed);
            fs::remove(temp);
            fs::remove(listed);
        }
    }

    TEST_F(TempSweep, LeavesAnEntryNamingAnotherUuidAndDropsOneWhoseFileIsGone)
    {
        fs::path other = temp_file("7c9e6679-7425-40de-944b-e07fc1f90ae7");
        fs::path mismatched = entry(fmt::format("{}.{}.path", uuid, ended_pid()), other);
        temps.sweep();
        EXPECT_TRUE(on_disk(other));
        EXPECT_TRUE(on_disk(mismatched));
        fs::remove(mismatched);

        fs::path gone = saves / (std::string(temp_name_prefix) + std::string(uuid) + ".mp4");
        fs::path orphan = entry(fmt::format("{}.{}.path", uuid, ended_pid()), gone);
        temps.sweep();
        EXPECT_FALSE(on_disk(orphan));
    }

    TEST_F(TempSweep, ARegisteredTemporaryFileIsLeftAloneAndItsGrowthIsSeen)
    {
        fs::path output = saves / "clip_cut.mp4";
        EXPECT_EQ(temps.registered_len(output), 0u);
        {
            auto temp = temps.create(output);
            ASSERT_TRUE(temp) << temp.error();
            EXPECT_EQ(temp->path().parent_path(), saves);
            auto entry_path = temps.entry_path(temp->path());
            ASSERT_TRUE(entry_path);
            EXPECT_TRUE(on_disk(*entry_path));
            std::ifstream written(*entry_path);
            std::string content((std::istreambuf_iterator<char>(written)), {});
            EXPECT_EQ(content, temp->path().native());
            std::ofstream(temp->path()) << "0123456789";
            temps.sweep(); // its own process id, but registered
            EXPECT_TRUE(on_disk(temp->path()));
            EXPECT_EQ(temps.registered_len(output), 10u);
        }
        EXPECT_EQ(temps.registered_len(output), 0u);
        EXPECT_TRUE(fs::is_empty(index));
        for (const auto& left : fs::directory_iterator(saves))
            ADD_FAILURE() << "left behind: " << left.path();
    }

    TEST_F(TempSweep, AWorkerThatPanicsMidWriteLeavesNoTemporaryFile)
    {
        auto outcome = [&]() -> std::expected<void, std::string> {
            auto temp = temps.create(saves / "clip_cut.mp4");
            if (!temp)
                return std::unexpected(temp.error());
            return run_media_worker<void>([&]() -> std::expected<void, std::string> {
                std::ofstream(temp->path()) << "half an encode";
                throw std::runtime_error("encoder fault");
            });
        }();
        ASSERT_FALSE(outcome);
        EXPECT_EQ(outcome.error(), "mf thread panicked");
        EXPECT_TRUE(fs::is_empty(saves));
        EXPECT_TRUE(fs::is_empty(index));
    }

    TEST(TempNames, OnlyTheLayersOwnNamesHaveAnEntry)
    {
        TempOutputs temps("/tmp/index", 42);
        EXPECT_EQ(temps.entry_path(fmt::format("/v/.orvane-video-tmp-{}.mp4", uuid)),
            fs::path(fmt::format("/tmp/index/{}.42.path", uuid)));
        for (std::string name : { fmt::format("orvane-video-tmp-{}.mp4", uuid), fmt::format(".orvane-video-tmp-{}.MP4", uuid),
                 fmt::format(".orvane-video-tmp-{{{}}}.mp4", uuid), std::string(".orvane-video-tmp-0f8fad5bd9cb469fa16570867728950e.mp4") })
            EXPECT_FALSE(temps.entry_path(fs::path("/v") / name)) << name;
        auto drawn = random_uuid();
        ASSERT_TRUE(drawn);
        EXPECT_TRUE(canonical_uuid(*drawn)) << *drawn;
        EXPECT_EQ((*drawn)[14], '4');
    }

}
}
