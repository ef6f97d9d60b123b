// libFuzzer entry: the recorder's recovery record and audio notes.

#include "recorder_target.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    orvane::fuzz::check_recorder_records(std::string_view(reinterpret_cast<const char*>(data), size));
    return 0;
}
