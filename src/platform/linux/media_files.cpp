#include "platform/media_files.h"

#include "platform/linux/av_handles.h"

#include <cerrno>

namespace orvane::platform {

MediaFault media_fault(std::uint32_t code)
{
    switch (std::int32_t(code)) {
    case AVERROR(ENOENT):
    case AVERROR(ENOTDIR):
    case AVERROR(ENXIO):
    case AVERROR(ENAMETOOLONG):
        return MediaFault::missing;
    case AVERROR(EBUSY):
    case AVERROR(ETXTBSY):
        return MediaFault::in_use;
    case AVERROR(EACCES):
    case AVERROR(EPERM):
        return MediaFault::no_permission;
    case AVERROR_DEMUXER_NOT_FOUND:
    case AVERROR_DECODER_NOT_FOUND:
    case AVERROR_STREAM_NOT_FOUND:
    case AVERROR_PATCHWELCOME:
    case AVERROR(ENOSYS):
        return MediaFault::unsupported;
    case AVERROR_INVALIDDATA:
    case AVERROR_EOF:
    case AVERROR(EIO):
        return MediaFault::damaged;
    default:
        return MediaFault::none;
    }
}

}
