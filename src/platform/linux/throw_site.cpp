// Records the stack of every `throw` of the process, so that the panic log can
// say where an exception was raised even after it unwound to a distant catch
// block (C++ keeps no such record itself). The runtime's own __cxa_throw is
// wrapped: this definition in the executable is found before the one in
// libstdc++, records, and hands over to it. Deliberately no <cxxabi.h> here:
// it declares __cxa_throw with other parameter types.

#include "platform/backtrace.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <execinfo.h>

namespace orvane::platform {

namespace {

    constexpr std::size_t recorded_frames = 48;
    constexpr std::size_t recorded_throws = 4;
    // Room for the frames of this file on top of the thrower's.
    constexpr std::size_t interposer_frames = 2;

    struct ThrowRecord {
        const void* object = nullptr;
        std::array<void*, recorded_frames + interposer_frames> frames {};
        int count = 0;
    };

    // A few records per thread, so a throw caught inside a destructor during the
    // unwinding does not wipe the record of the exception that is travelling.
    thread_local std::array<ThrowRecord, recorded_throws> t_records;
    thread_local std::size_t t_next_record = 0;

    // `thrower_return` is the return address into the function that threw. The
    // captured stack starts inside this file: with this function, and with
    // whatever the compiler did not inline of it. Those frames are dropped by
    // finding the thrower's own frame, whatever the build type made of the rest.
    void record_throw(const void* object, void* thrower_return)
    {
        auto& record = t_records[t_next_record++ % recorded_throws];
        record.object = object;
        int count = ::backtrace(record.frames.data(), static_cast<int>(record.frames.size()));
        int first = 0;
        while (first < count && record.frames[first] != thrower_return)
            ++first;
        // Not found (an unwinder that reported the thrower differently): an
        // empty record, so the panic log falls back to the catch site instead
        // of naming this file as the place of the throw.
        std::copy(record.frames.begin() + first, record.frames.begin() + count, record.frames.begin());
        record.count = count - first;
    }

    const void* exception_object(const std::exception_ptr& exception)
    {
        // libstdc++'s exception_ptr is the pointer to the thrown object, the same
        // pointer __cxa_throw receives.
        static_assert(sizeof(std::exception_ptr) == sizeof(void*));
        const void* object = nullptr;
        std::memcpy(&object, &exception, sizeof object);
        return object;
    }

    using CxaThrow = void (*)(void*, void*, void (*)(void*));

}

std::vector<std::uintptr_t> throw_site_stack(const std::exception_ptr& exception)
{
    const void* object = exception_object(exception);
    if (!object)
        return {};
    for (std::size_t i = 0; i < recorded_throws; ++i) {
        // Newest first.
        auto& record = t_records[(t_next_record + recorded_throws - 1 - i) % recorded_throws];
        if (record.object != object)
            continue;
        std::vector<std::uintptr_t> out;
        for (int frame = 0; frame < record.count; ++frame)
            out.push_back(reinterpret_cast<std::uintptr_t>(record.frames[frame]));
        return out;
    }
    return {};
}

}

extern "C" [[noreturn]] void __cxa_throw(void* object, void* type, void (*destructor)(void*))
{
    orvane::platform::record_throw(object, __builtin_return_address(0));
    static const auto runtime_throw
        = reinterpret_cast<orvane::platform::CxaThrow>(::dlsym(RTLD_NEXT, "__cxa_throw"));
    runtime_throw(object, type, destructor);
    __builtin_unreachable();
}
