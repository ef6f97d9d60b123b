#pragma once

// Bytes from the system's cryptographically secure random source. Any thread.

#include <cstdint>
#include <expected>
#include <span>
#include <string>

namespace orvane::platform {

// Fills all of `bytes`; blocks only until the source is seeded at boot.
// Fails with the system's text.
std::expected<void, std::string> fill_secure_random(std::span<std::uint8_t> bytes);

}
