#include "image/macros/macro_commands.h"

#include "commands/owner_9.generated.h"
#include "image/macros/macro_store.h"
#include "settings/face.h"

namespace orvane::image::macros {

namespace {

    using commands::Result;

    commands::MacroSummary summary_of(MacroEntry entry)
    {
        return { std::move(entry.id), std::move(entry.name), entry.created_unix_ms };
    }

    // The store in the UI language of the moment (Japanese before the
    // settings are managed).
    struct Stores {
        const platform::Folders& folders;
        commands::StateRegistry& states;
        base::UiLanguageFlag japanese;

        MacroStore store() const
        {
            auto* language = settings::ui_language(states);
            return MacroStore([this] { return folders.local_data(); }, language ? *language : japanese);
        }
    };

    template<class T> Result<T> summarised(std::expected<MacroEntry, std::string> entry)
    {
        if (!entry)
            return std::unexpected(entry.error());
        return summary_of(std::move(*entry));
    }

}

void fill_macro_commands(commands::ModuleFill& fill, MacroInputs in)
{
    auto stores = std::make_shared<Stores>(in.folders, in.states);
    ORVANE_BODY(fill, macro_list) = [stores](commands::MacroListArgs&&) -> Result<std::vector<commands::MacroSummary>> {
        auto listed = stores->store().list();
        if (!listed)
            return std::unexpected(listed.error());
        std::vector<commands::MacroSummary> out;
        for (auto& entry : *listed)
            out.push_back(summary_of(std::move(entry)));
        return out;
    };
    ORVANE_BODY(fill, macro_load) = [stores](commands::MacroLoadArgs&& args) { return stores->store().load(args.id); };
    ORVANE_BODY(fill, macro_save) = [stores](commands::MacroSaveArgs&& args) {
        return summarised<commands::MacroSummary>(
            stores->store().save(args.id, args.name, std::move(args.content), args.now_unix_ms));
    };
    ORVANE_BODY(fill, macro_rename) = [stores](commands::MacroRenameArgs&& args) {
        return summarised<commands::MacroSummary>(stores->store().rename(args.id, args.name));
    };
    ORVANE_BODY(fill, macro_delete) = [stores](commands::MacroDeleteArgs&& args) { return stores->store().remove(args.id); };
}

}
