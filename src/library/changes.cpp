#include "library/changes.h"

#include "commands/events.generated.h"

#include <fmt/format.h>

namespace orvane::library {

LibraryChanges::LibraryChanges(Outputs outputs)
    : m_outputs(std::move(outputs))
{
}

std::uint64_t LibraryChanges::note(const std::filesystem::path& path)
{
    auto revision = m_revision.fetch_add(1) + 1;
    if (m_outputs.emit)
        m_outputs.emit(commands::event::library_changed.name, commands::event_payload(revision));
    if (auto listener = m_listener.get())
        (*listener)(path);
    if (m_outputs.log_diag)
        m_outputs.log_diag(fmt::format("[library] rev={}", revision));
    return revision;
}

void LibraryChanges::set_listener(Listener listener) { m_listener.set(std::move(listener)); }

}
