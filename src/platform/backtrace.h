#pragma once

// Stack traces of the running process, for the panic log.

#include <cstdint>
#include <exception>
#include <span>
#include <string>
#include <vector>

namespace orvane::platform {

// One resolved frame. Inlined calls get a frame each, so a call that was
// inlined into its caller still shows where it came from.
struct StackFrame {
    std::uintptr_t address = 0;
    std::string function; // demangled; empty when unknown
    std::string file; // empty without debug information
    int line = 0;
    int column = 0;
    std::string module; // the executable or library holding the code
};

// Return addresses of the calling thread, innermost first, without the
// capturing function itself and the `skip` frames above it. Cheap: no symbols
// are read. Any thread.
std::vector<std::uintptr_t> capture_stack(std::size_t skip = 0, std::size_t max_frames = 64);

// Resolves return addresses (as `capture_stack` gives them) to functions and
// source lines from the process's debug information. Slow (reads ELF and
// DWARF): failure paths only. Addresses it cannot resolve keep their module or
// just their address. Any thread.
std::vector<StackFrame> symbolise(std::span<const std::uintptr_t> addresses);

// The stack of the `throw` that raised `exception`, when it was thrown on this
// thread and is one of the last few thrown here; empty otherwise (for example
// an exception moved over from another thread). Every `throw` of the process
// records its stack, so a catch block far from the throw can still say where
// it came from.
std::vector<std::uintptr_t> throw_site_stack(const std::exception_ptr& exception);

}
