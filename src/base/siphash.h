#pragma once

// SipHash-1-3 (one compression round, three finalisation rounds), the 64-bit
// hash the thumbnail cache and the editor's backups name their files by. Keys
// made from page paths must stay the same across versions, so this is the
// standard function, not a variant. Pure; any thread.

#include <cstdint>
#include <string_view>

namespace orvane::base {

// The hash of `bytes` under the 128-bit key (k0, k1), both little-endian
// halves as the reference implementation reads them.
std::uint64_t siphash13(std::string_view bytes, std::uint64_t k0 = 0, std::uint64_t k1 = 0);

}
