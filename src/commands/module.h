#pragma once

// How a subsystem plugs in. Each subsystem's module.cpp receives one
// ModuleFill and fills, by name, what it owns: its command bodies (only rows
// of its own "== N" owner section), its start-up steps and exit steps (names
// of the application's fixed tables), its settings-effect slots and its
// managed state. A wrong fill (an unknown name, a name filled twice, another
// owner's command) is recorded and fails the start, so a misplaced row shows
// at the first run rather than as a silent no-op.
//
// This header also holds the command layer's own module: the bodies answered
// in the command layer and its flags and counters.

#include "commands/bodies.generated.h"
#include "commands/layer_commands.h"
#include "commands/state_registry.h"

#include <any>
#include <expected>
#include <functional>
#include <map>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <typeindex>
#include <vector>

namespace orvane::commands {

enum class StepOutcome {
    none,
    go_on,
    end_start, // the start ends here (exit code 0 requested)
};

// The work of a start-up step. An error of an inline step aborts the start;
// an error of a delayed step is written to the diagnostic log.
using StepAction = std::function<std::expected<StepOutcome, std::string>()>;
// The work of an exit step. Nothing may stop the exit.
using ExitAction = std::function<void()>;

// A named slot whose call has the signature `Signature`.
template<class Signature> struct Slot {
    std::string_view name;
};

struct SlotInfo {
    std::string_view name;
    std::type_index signature;
};

template<class Signature> SlotInfo slot_info(Slot<Signature> slot)
{
    return { slot.name, typeid(Signature) };
}

// Named slots of fixed names and signatures. Filled once each, before any
// call; after that read-only, so calls may come from any thread. An unfilled
// slot does nothing and answers the result type's default.
class SlotTable {
public:
    explicit SlotTable(std::vector<SlotInfo> known);

    // Fails for a name the table does not know, a signature other than the
    // slot's, or a slot already filled.
    template<class Signature>
    std::expected<void, std::string> fill(Slot<Signature> slot, std::function<Signature> body)
    {
        if (auto checked = check_fill(slot.name, typeid(Signature)); !checked)
            return checked;
        m_bodies.emplace(std::string(slot.name), std::any(std::move(body)));
        return {};
    }

    template<class R, class... Params, class... Args> R call(Slot<R(Params...)> slot, Args&&... args) const
    {
        auto found = m_bodies.find(slot.name);
        if (found == m_bodies.end())
            return R();
        const auto& body = std::any_cast<const std::function<R(Params...)>&>(found->second);
        return body(std::forward<Args>(args)...);
    }

    bool filled(std::string_view name) const { return m_bodies.contains(name); }
    // The known names in their declared order.
    std::vector<std::string_view> names() const;

private:
    std::expected<void, std::string> check_fill(std::string_view name, std::type_index signature) const;

    std::vector<SlotInfo> m_known;
    std::map<std::string, std::any, std::less<>> m_bodies;
};

// The seams one start fills, and the record of what each module filled.
// Main thread, while the application is built; not thread-safe.
class ModuleFill {
public:
    struct Tables {
        std::vector<std::string_view> startup_steps;
        std::vector<std::string_view> exit_steps;
        SlotTable* effects = nullptr; // null: no slot may be filled
        StateRegistry* states = nullptr; // null: no state may be managed
    };

    ModuleFill(Bodies& bodies, Tables tables);

    // Starts the fills of module `name`, which owns the commands of `owner`.
    void begin(std::string_view name, int owner);

    template<class F> class BodyTarget {
    public:
        BodyTarget(ModuleFill& fill, std::string_view command, F Bodies::*member)
            : m_fill(fill)
            , m_command(command)
            , m_member(member)
        {
        }
        template<class G> void operator=(G&& body)
        {
            if (m_fill.admit_body(m_command))
                m_fill.m_bodies.*m_member = F(std::forward<G>(body));
        }

    private:
        ModuleFill& m_fill;
        std::string_view m_command;
        F Bodies::*m_member;
    };

    // The body of command `command`, stored in `member`; see ORVANE_BODY.
    template<class F> BodyTarget<F> body(std::string_view command, F Bodies::*member)
    {
        return BodyTarget<F>(*this, command, member);
    }

    void startup_step(std::string_view name, StepAction action);
    void exit_step(std::string_view name, ExitAction action);

    template<class Signature> void effect(Slot<Signature> slot, std::function<Signature> body)
    {
        if (!m_tables.effects) {
            fail(std::string("settings effects are not open to modules here: ") + std::string(slot.name));
            return;
        }
        if (auto filled = m_tables.effects->fill(slot, std::move(body)); !filled)
            fail(filled.error());
    }

    // Puts the module's own record in the registry; a type managed twice fails.
    template<class T> void state(std::shared_ptr<T> value)
    {
        if (!m_tables.states)
            fail("no state registry for module state");
        else if (!m_tables.states->manage(std::move(value)))
            fail("state managed twice");
    }

    // Every wrong fill so far, each "<module>: <reason>".
    const std::vector<std::string>& errors() const { return m_errors; }
    // All errors in one text, or success.
    std::expected<void, std::string> result() const;

    // The filled actions, by name; the application takes them once filling ends.
    std::map<std::string, StepAction, std::less<>> take_startup_steps() { return std::move(m_startup_steps); }
    std::map<std::string, ExitAction, std::less<>> take_exit_steps() { return std::move(m_exit_steps); }

private:
    bool admit_body(std::string_view command);
    void fail(std::string reason);

    Bodies& m_bodies;
    Tables m_tables;
    std::string m_module = "(none)";
    int m_owner = 0;
    std::set<std::string, std::less<>> m_filled_bodies;
    std::map<std::string, StepAction, std::less<>> m_startup_steps;
    std::map<std::string, ExitAction, std::less<>> m_exit_steps;
    std::vector<std::string> m_errors;
};

// The body of the command named like its Bodies member; the name is taken
// from the member, so the two cannot disagree:
//   ORVANE_BODY(fill, get_settings) = [](GetSettingsArgs&& args) { ... };
#define ORVANE_BODY(fill, command) (fill).body(#command, &::orvane::commands::Bodies::command)

// The command layer's module (owner 5): its flags and counters, managed in
// the registry, and the bodies answered in the layer itself.
void fill_module(ModuleFill& fill, LayerServices services);

}
