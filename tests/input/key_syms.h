#pragma once

// The keys the input tests press, as the key observer reports them (X
// keysyms: a letter's or digit's is its lower-case character).

#include <cstdint>

namespace orvane::testing {

inline constexpr std::uint32_t key_escape = 0xff1b, key_print = 0xff61, key_a = 'a', key_v = 'v', key_7 = '7';

}
