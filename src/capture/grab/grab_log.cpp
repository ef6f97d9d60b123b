#include "capture/grab/grab_log.h"

#include "base/logs.h"

namespace orvane::capture {

GrabLog GrabLog::process()
{
    return { [](std::string_view line) { base::geom_log(line); },
        [](std::string_view line) { base::stderr_line(line); } };
}

void GrabLog::to_geom(std::string_view line) const
{
    if (geom)
        geom(line);
}

void GrabLog::to_stderr(std::string_view line) const
{
    if (stderr_line)
        stderr_line(line);
}

}
