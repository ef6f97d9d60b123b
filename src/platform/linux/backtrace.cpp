#include "platform/backtrace.h"

#include <cstdlib>
#include <cxxabi.h>
#include <dwarf.h>
#include <elfutils/libdw.h>
#include <elfutils/libdwfl.h>
#include <execinfo.h>
#include <memory>
#include <mutex>
#include <unistd.h>

namespace orvane::platform {

namespace {

    std::string demangle(const char* name)
    {
        if (!name)
            return {};
        int status = 0;
        std::unique_ptr<char, decltype(&std::free)> demangled(
            abi::__cxa_demangle(name, nullptr, nullptr, &status), &std::free);
        return status == 0 && demangled ? std::string(demangled.get()) : std::string(name);
    }

    std::string die_function_name(Dwarf_Die* die)
    {
        Dwarf_Attribute attribute;
        for (auto name : { DW_AT_linkage_name, DW_AT_MIPS_linkage_name }) {
            if (dwarf_attr_integrate(die, name, &attribute)) {
                if (auto text = dwarf_formstring(&attribute))
                    return demangle(text);
            }
        }
        auto name = dwarf_diename(die);
        return name ? name : "";
    }

    struct SourcePosition {
        std::string file;
        int line = 0;
        int column = 0;
    };

    // Where an inlined call was made, in the function around it.
    SourcePosition call_site(Dwarf_Die* inlined, Dwarf_Die* cu)
    {
        SourcePosition position;
        Dwarf_Attribute attribute;
        Dwarf_Word value = 0;
        Dwarf_Files* files = nullptr;
        size_t file_count = 0;
        if (dwarf_attr(inlined, DW_AT_call_file, &attribute) && dwarf_formudata(&attribute, &value) == 0
            && dwarf_getsrcfiles(cu, &files, &file_count) == 0 && value < file_count) {
            if (auto name = dwarf_filesrc(files, value, nullptr, nullptr))
                position.file = name;
        }
        if (dwarf_attr(inlined, DW_AT_call_line, &attribute) && dwarf_formudata(&attribute, &value) == 0)
            position.line = static_cast<int>(value);
        if (dwarf_attr(inlined, DW_AT_call_column, &attribute) && dwarf_formudata(&attribute, &value) == 0)
            position.column = static_cast<int>(value);
        return position;
    }

    void resolve(Dwfl* dwfl, std::uintptr_t return_address, std::vector<StackFrame>& out)
    {
        // A return address points after the call; one byte back lies inside it.
        Dwarf_Addr pc = return_address - 1;
        StackFrame base;
        base.address = return_address;
        Dwfl_Module* module = dwfl ? dwfl_addrmodule(dwfl, pc) : nullptr;
        if (!module) {
            out.push_back(base);
            return;
        }
        const char* module_name
            = dwfl_module_info(module, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
        base.module = module_name ? module_name : "";

        SourcePosition position;
        if (Dwfl_Line* line = dwfl_module_getsrc(module, pc)) {
            if (auto file = dwfl_lineinfo(line, nullptr, &position.line, &position.column, nullptr, nullptr))
                position.file = file;
        }

        std::size_t frames_before = out.size();
        Dwarf_Addr bias = 0;
        Dwarf_Die* cu = dwfl_module_addrdie(module, pc, &bias);
        // The scopes around the address, innermost first. From the innermost one,
        // walk its physical containers (not the abstract origins), so each inlined
        // call leads to the function it was inlined into.
        Dwarf_Die* scopes = nullptr;
        int scope_count = 0;
        if (Dwarf_Die* innermost_scopes = nullptr;
            cu && dwarf_getscopes(cu, pc - bias, &innermost_scopes) > 0) {
            Dwarf_Die innermost = innermost_scopes[0];
            std::free(innermost_scopes);
            scope_count = dwarf_getscopes_die(&innermost, &scopes);
        }
        bool found_function = false;
        for (int i = 0; i < scope_count && !found_function; ++i) {
            int tag = dwarf_tag(&scopes[i]);
            if (tag != DW_TAG_inlined_subroutine && tag != DW_TAG_subprogram)
                continue;
            StackFrame frame = base;
            // The symbol table names the real function in full; inlined calls
            // have only their debug information.
            if (tag == DW_TAG_subprogram)
                frame.function = demangle(dwfl_module_addrname(module, pc));
            if (frame.function.empty())
                frame.function = die_function_name(&scopes[i]);
            frame.file = position.file;
            frame.line = position.line;
            frame.column = position.column;
            out.push_back(frame);
            if (tag == DW_TAG_inlined_subroutine)
                position = call_site(&scopes[i], cu);
            else
                found_function = true;
        }
        std::free(scopes);
        if (out.size() == frames_before) {
            // No debug information: the symbol table still names the function.
            base.function = demangle(dwfl_module_addrname(module, pc));
            base.file = position.file;
            base.line = position.line;
            base.column = position.column;
            out.push_back(base);
        }
    }

}

std::vector<std::uintptr_t> capture_stack(std::size_t skip, std::size_t max_frames)
{
    std::vector<void*> frames(max_frames + skip + 1);
    int count = ::backtrace(frames.data(), static_cast<int>(frames.size()));
    std::vector<std::uintptr_t> out;
    for (int i = static_cast<int>(skip) + 1; i < count; ++i)
        out.push_back(reinterpret_cast<std::uintptr_t>(frames[i]));
    return out;
}

namespace {

    const Dwfl_Callbacks dwfl_callbacks = {
        .find_elf = dwfl_linux_proc_find_elf,
        .find_debuginfo = dwfl_standard_find_debuginfo,
        .section_address = nullptr,
        .debuginfo_path = nullptr,
    };

    using DwflSession = std::unique_ptr<Dwfl, decltype(&dwfl_end)>;

    // Brings the session's module list up to date with the process's mappings;
    // modules already known keep their loaded debug information.
    bool report_modules(Dwfl* dwfl, bool fresh)
    {
        if (!fresh)
            dwfl_report_begin_add(dwfl);
        return dwfl_linux_proc_report(dwfl, ::getpid()) == 0 && dwfl_report_end(dwfl, nullptr, nullptr) == 0;
    }

    std::vector<StackFrame> resolve_all(Dwfl* dwfl, std::span<const std::uintptr_t> addresses)
    {
        std::vector<StackFrame> out;
        for (auto address : addresses)
            resolve(dwfl, address, out);
        return out;
    }

}

std::vector<StackFrame> symbolise(std::span<const std::uintptr_t> addresses)
{
    // Reading the debug information of a large binary takes a while, so one
    // session is kept for the process. A caller that finds it busy (another
    // thread, or a failure inside symbolising on this one) uses a session of
    // its own rather than wait.
    // Never destroyed: detached threads may still panic while the process exits.
    static std::mutex& shared_mutex = *new std::mutex;
    static DwflSession& shared = *new DwflSession(nullptr, &dwfl_end);
    std::unique_lock lock(shared_mutex, std::try_to_lock);
    if (lock.owns_lock()) {
        bool fresh = !shared;
        if (fresh)
            shared.reset(dwfl_begin(&dwfl_callbacks));
        if (shared && !report_modules(shared.get(), fresh))
            shared.reset();
        return resolve_all(shared.get(), addresses);
    }
    DwflSession own(dwfl_begin(&dwfl_callbacks), &dwfl_end);
    if (own && !report_modules(own.get(), true))
        own.reset();
    return resolve_all(own.get(), addresses);
}

}
