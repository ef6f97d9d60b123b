#include "commands/module.h"

#include "commands/command_table.h"

#include <algorithm>
#include <fmt/format.h>

namespace orvane::commands {

SlotTable::SlotTable(std::vector<SlotInfo> known)
    : m_known(std::move(known))
{
}

std::vector<std::string_view> SlotTable::names() const
{
    std::vector<std::string_view> names;
    for (const auto& slot : m_known)
        names.push_back(slot.name);
    return names;
}

std::expected<void, std::string> SlotTable::check_fill(std::string_view name, std::type_index signature) const
{
    auto known = std::ranges::find(m_known, name, &SlotInfo::name);
    if (known == m_known.end())
        return std::unexpected(fmt::format("unknown slot \"{}\"", name));
    if (known->signature != signature)
        return std::unexpected(fmt::format("slot \"{}\" filled with another signature", name));
    if (m_bodies.contains(name))
        return std::unexpected(fmt::format("slot \"{}\" filled twice", name));
    return {};
}

ModuleFill::ModuleFill(Bodies& bodies, Tables tables)
    : m_bodies(bodies)
    , m_tables(std::move(tables))
{
}

void ModuleFill::begin(std::string_view name, int owner)
{
    m_module = std::string(name);
    m_owner = owner;
}

void ModuleFill::fail(std::string reason)
{
    m_errors.push_back(fmt::format("{}: {}", m_module, reason));
}

bool ModuleFill::admit_body(std::string_view command)
{
    const CommandEntry* entry = find_command(command);
    if (!entry) {
        fail(fmt::format("unknown command \"{}\"", command));
        return false;
    }
    if (entry->owner != m_owner) {
        fail(fmt::format("command \"{}\" belongs to owner {}, not {}", command, entry->owner, m_owner));
        return false;
    }
    if (!m_filled_bodies.emplace(command).second) {
        fail(fmt::format("command \"{}\" filled twice", command));
        return false;
    }
    return true;
}

void ModuleFill::startup_step(std::string_view name, StepAction action)
{
    if (std::ranges::find(m_tables.startup_steps, name) == m_tables.startup_steps.end())
        return fail(fmt::format("unknown start-up step \"{}\"", name));
    if (!m_startup_steps.emplace(std::string(name), std::move(action)).second)
        fail(fmt::format("start-up step \"{}\" filled twice", name));
}

void ModuleFill::exit_step(std::string_view name, ExitAction action)
{
    if (std::ranges::find(m_tables.exit_steps, name) == m_tables.exit_steps.end())
        return fail(fmt::format("unknown exit step \"{}\"", name));
    if (!m_exit_steps.emplace(std::string(name), std::move(action)).second)
        fail(fmt::format("exit step \"{}\" filled twice", name));
}

std::expected<void, std::string> ModuleFill::result() const
{
    if (m_errors.empty())
        return {};
    std::string text;
    for (const auto& error : m_errors) {
        if (!text.empty())
            text += "; ";
        text += error;
    }
    return std::unexpected(text);
}

void fill_module(ModuleFill& fill, LayerServices services)
{
    auto state = std::make_shared<CommandLayerState>();
    fill.state(state);
    register_layer_commands(fill, *state, std::move(services));
}

}
