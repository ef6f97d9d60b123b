// Replays every input kept for the recorder's fuzz targets: the seeds (a
// recovery record in both its forms, audio notes, small parts whole and cut
// off) and each input that ever made a target fail.

#include "../../fuzz/recorder_target.h"
#include "paths.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

namespace {

std::string text_of(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), {});
}

std::filesystem::path kept(const char* kind)
{
    return std::filesystem::path(orvane::testing::fixtures_dir()) / "recorder_fuzz" / kind;
}

}

TEST(RecorderFuzzFixtures, EveryKeptRecordAndNoteHoldsTheProperties)
{
    int read = 0;
    for (const auto& entry : std::filesystem::directory_iterator(kept("records"))) {
        SCOPED_TRACE(entry.path().filename().string());
        const std::string text = text_of(entry.path());
        orvane::fuzz::check_recorder_records(text);
        read += orvane::recorder::parse_marker(text) || orvane::recorder::parse_audio_note(text);
    }
    EXPECT_GE(read, 4) << "the seeds are a record and a note each";
}

TEST(RecorderFuzzFixtures, EveryKeptPartHoldsTheProperties)
{
    int playable = 0;
    for (const auto& entry : std::filesystem::directory_iterator(kept("parts"))) {
        SCOPED_TRACE(entry.path().filename().string());
        const std::string bytes = text_of(entry.path());
        orvane::fuzz::check_part_file({ reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size() });
        playable += orvane::platform::playable_duration_ms(entry.path()).has_value();
    }
    EXPECT_GE(playable, 2) << "the whole seeds play";
}
