#include "commands/module_row.h"

#include "commands/worker_pool.h"

namespace orvane::commands {

std::unique_ptr<platform::CredentialStore> credential_store(ModuleContext& context)
{
    return platform::guard_credential_store(platform::make_linux_credential_store(),
        [&shell = context.shell] { return shell.is_main_thread(); }, WorkerPool::leave_for_wait);
}

ModuleRow module_row()
{
    return { "commands", 5, [](ModuleFill& fill, ModuleContext& c) { fill_module(fill, c.layer); } };
}

}
