#include "app/run.h"

namespace orvane::app {

int run(int, char**)
{
    return 0;
}

}
