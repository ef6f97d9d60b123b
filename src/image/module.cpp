#include "image/module.h"

#include "image/macros/macro_commands.h"
#include "image/save/editing_commands.h"

namespace orvane::image {

void fill_module(commands::ModuleFill& fill, ModuleInputs in)
{
    save::fill_editing_commands(fill, { in.folders, in.clock, in.states, in.effects });
    macros::fill_macro_commands(fill, { in.folders, in.states });
}

}
