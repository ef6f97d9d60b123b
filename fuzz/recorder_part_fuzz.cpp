// libFuzzer entry: a recording's part file as a recovery reads it.

#include "recorder_target.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    orvane::fuzz::check_part_file({ data, size });
    return 0;
}
