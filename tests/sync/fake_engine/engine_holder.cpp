// Starts one program as the sync engine is started (platform::start_child),
// prints its process id and waits: the test ends this holder with SIGKILL
// and looks for the program it left behind.

#include "platform/child_process.h"

#include <cstdio>
#include <unistd.h>

int main(int argc, char** argv)
{
    if (argc < 2)
        return 2;
    orvane::platform::ChildSpec spec { .program = argv[1], .args = {}, .environment = { { "STMONITORED", "yes" } }, .output = {} };
    for (int i = 2; i < argc; ++i)
        spec.args.emplace_back(argv[i]);
    auto child = orvane::platform::start_child(spec);
    if (!child) {
        std::fprintf(stderr, "%s\n", child.error().c_str());
        return 1;
    }
    std::printf("%d\n", (*child)->pid());
    std::fflush(stdout);
    for (;;)
        ::pause();
}
