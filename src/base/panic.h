#pragma once

// The panic log: one entry in orvane-panic.log for every failure that escapes
// a thread body, a command or the whole program (std::terminate):
//
//   PANIC v<version> thread=<name> at <file>:<line>:<column>: <message>
//   <backtrace, one frame per line>
//
// The location is, in this order of preference: the one a `Panic` carries
// (where it was constructed); the innermost frame in our own sources of the
// stack recorded when the exception was thrown; the catch site. The message is
// what() of a std::exception (or a thrown std::string / C string), otherwise
// "<non-string payload>", and "<hidden: vault>" whenever the location or a
// frame of the stack lies in the vault, Hello or template sources, so secrets
// never reach the log.

#include <source_location>
#include <stdexcept>
#include <string>

namespace orvane::base {

// An exception for a fault the code cannot recover from, carrying its place.
class Panic : public std::runtime_error {
public:
    explicit Panic(const std::string& message, std::source_location where = std::source_location::current());
    const std::source_location& where() const noexcept { return m_where; }

private:
    std::source_location m_where;
};

[[noreturn]] void panic(
    const std::string& message, std::source_location where = std::source_location::current());

// Makes std::terminate write the panic entry, then run the terminate handler
// installed before (by default: a report on stderr and abort). For a hidden
// vault failure it prints its own report without the message and aborts
// instead, since the default report would show the message. Call first thing
// in main; calling it again does nothing.
void install_panic_hook();

// Writes the panic entry for the exception being handled, then a short report
// to stderr ("thread '<name>' panicked at <location>:" and the message), as
// the terminate path's default report would. Call only inside a catch block:
// thread runners and the command layer do. Never throws; any thread.
void log_caught_panic(std::source_location catch_site = std::source_location::current());

// Writes only the panic entry for the exception being handled, nothing on
// stderr: for callers that print their own one-line report. Call only inside
// a catch block. Never throws; any thread.
void log_caught_panic_entry(std::source_location catch_site = std::source_location::current());

}
