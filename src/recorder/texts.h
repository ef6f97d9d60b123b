#pragma once

// The recorder's messages come in the language its settings name.

#include <string>
#include <string_view>

namespace orvane::recorder {

inline std::string pick(bool english, std::string_view japanese, std::string_view text)
{
    return std::string(english ? text : japanese);
}

}
