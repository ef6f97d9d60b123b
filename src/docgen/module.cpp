#include "docgen/module.h"

#include "base/logs.h"
#include "commands/owner_19.generated.h"
#include "docgen/doc_store.h"
#include "docgen/docx_export.h"
#include "settings/face.h"

#include <memory>

namespace orvane::docgen {

namespace {

    using commands::Result;

    StoreEnv store_env(const ModuleInputs& in)
    {
        return {
            .local_data = [&folders = in.folders] { return folders.local_data(); },
            .english = [&states = in.states] { return settings::ui_english(states); },
            .log = [](std::string_view line) { base::geom_log(line); },
        };
    }

}

void fill_module(commands::ModuleFill& fill, ModuleInputs inputs)
{
    auto store = std::make_shared<const StoreEnv>(store_env(inputs));

    ORVANE_BODY(fill, save_project) = [store](commands::SaveProjectArgs&& args) -> Result<DocMeta> {
        return save_project(*store, args.id, args.project, args.now_unix_ms);
    };
    ORVANE_BODY(fill, load_project) = [store](commands::LoadProjectArgs&& args) -> Result<DocProject> {
        return load_project(*store, args.id);
    };
    ORVANE_BODY(fill, delete_project) = [store](commands::DeleteProjectArgs&& args) -> Result<void> {
        return delete_project(*store, args.id);
    };
    ORVANE_BODY(fill, list_documents) = [store](commands::ListDocumentsArgs&&) -> Result<std::vector<DocMeta>> {
        return list_documents(*store);
    };
    ORVANE_BODY(fill, docgen_draft_save) = [store](commands::DocgenDraftSaveArgs&& args) -> Result<void> {
        return save_draft(*store, args.draft);
    };
    ORVANE_BODY(fill, docgen_draft_load) = [store](commands::DocgenDraftLoadArgs&&) -> Result<commands::Json> {
        auto draft = load_draft(*store);
        return draft ? std::move(*draft) : commands::Json(nullptr);
    };
    ORVANE_BODY(fill, save_docx) = [&states = inputs.states](commands::SaveDocxArgs&& args) -> Result<void> {
        return save_docx(args.path, args.doc, settings::ui_english(states));
    };
    ORVANE_BODY(fill, open_documents_dir) = [store, opener = inputs.opener](
                                                commands::OpenDocumentsDirArgs&&) -> Result<void> {
        auto folder = documents_dir(*store);
        if (!folder)
            return std::unexpected(folder.error());
        if (!opener)
            return std::unexpected(std::string("no file manager"));
        return opener->open_path(*folder);
    };
}

}
