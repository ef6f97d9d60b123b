#include "app/run.h"
#include "base/logs.h"
#include "platform/process_memory.h"
#include "platform/relauncher.h"

int main(int argc, char** argv)
{
    orvane::platform::return_large_blocks_to_the_system();
    // The relauncher of a restart waits for the old process, then starts afresh.
    if (auto pid = orvane::platform::relaunch_target(argc, argv)) {
        orvane::base::stderr_line(orvane::platform::run_relauncher(*pid));
        return 1;
    }
    return orvane::app::run(argc, argv);
}
