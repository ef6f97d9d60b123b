// libFuzzer entry: the JSON reader and the settings and hotkeys decoders.

#include "json_decode_target.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    orvane::fuzz::check_json_input(std::string_view(reinterpret_cast<const char*>(data), size));
    return 0;
}
