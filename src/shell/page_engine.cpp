#include "shell/page_engine.h"

#include <cstdlib>
#include <string>

namespace orvane::shell {

void set_page_engine_variables()
{
    for (auto const& [name, value] : page_engine_variables)
        ::setenv(std::string(name).c_str(), std::string(value).c_str(), 0);
}

}
