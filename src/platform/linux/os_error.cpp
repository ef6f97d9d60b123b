#include "platform/os_error.h"

#include <system_error>

namespace orvane::platform {

// The generic category's text is strerror's, read through strerror_r.
std::string os_message(int error) { return std::generic_category().message(error); }

std::string os_step_text(std::string_view step, int error) { return std::string(step) + ": " + os_message(error); }

std::string os_error_text(int error) { return os_message(error) + " (os error " + std::to_string(error) + ")"; }

}
