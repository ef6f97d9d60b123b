#pragma once

// The system's words for an error number, in the forms error texts take: the
// bare message, the message after the failing step, and the message with its
// code. Thread-safe, unlike strerror on an unknown number.

#include <string>
#include <string_view>

namespace orvane::platform {

// "No such file or directory" for ENOENT.
std::string os_message(int error);

// "open /run/x: No such file or directory": the step that failed, then the
// message.
std::string os_step_text(std::string_view step, int error);

// "No such file or directory (os error 2)": how a failed file-system
// operation or process start reaches the page.
std::string os_error_text(int error);

}
