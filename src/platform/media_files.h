#pragma once

// Reading and writing media files for the video engine: what a file holds,
// its compressed packets, its video decoded to BGRA frames and its sound
// decoded to 16-bit frames, and an MP4 written from copied packets and
// encoded sound. Times are in 100-ns ticks from the file's zero.
//
// Error texts of this layer end with the library's code in parentheses,
// "0x" and eight upper-case hexadecimal digits ("Invalid data found when
// processing input (0xBEBBB1B7)"), so a caller can tell a missing file from
// a damaged one with `media_fault`.
//
// Each object is used by one thread at a time; separate objects are
// independent. Every call blocks the caller (disk and codec work).

#include <cstdint>
#include <string>

namespace orvane::platform {

// What a media error code means to the user.
enum class MediaFault {
    none, // any other code
    missing,
    in_use,
    no_permission,
    unsupported, // no demuxer, decoder or stream the program can read
    damaged,
};

MediaFault media_fault(std::uint32_t code);

}
