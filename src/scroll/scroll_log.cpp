#include "scroll/scroll_log.h"

#include "base/logs.h"

namespace orvane::scroll {

ScrollLog process_scroll_log()
{
    return { [](std::string_view line) { base::geom_log(line); }, [](std::string_view line) { base::stderr_line(line); } };
}

}
