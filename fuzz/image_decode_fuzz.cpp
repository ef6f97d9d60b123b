// libFuzzer entry: the image decoders a file in the save folder reaches.

#include "image_decode_target.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    orvane::fuzz::check_image_input({ data, size });
    return 0;
}
