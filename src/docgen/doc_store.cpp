#include "docgen/doc_store.h"

#include "base/atomic_file.h"
#include "base/text_helpers.h"
#include "json/nlohmann_value.h"
#include "pixels/free_name.h"

#include <algorithm>
#include <fmt/format.h>
#include <nlohmann/json.hpp>
#include <system_error>

namespace orvane::docgen {

namespace {

    constexpr std::string_view project_suffix = ".json";
    constexpr std::string_view meta_suffix = ".meta.json";
    constexpr std::string_view draft_name = "docgen-draft.json";
    constexpr std::size_t longest_id = 64;
    // Ids tried after "doc-<ms>" before a save gives up.
    constexpr int id_candidates = 1000;

    std::string pick(const StoreEnv& env, std::string_view japanese, std::string_view english)
    {
        return std::string(env.english && env.english() ? english : japanese);
    }

    std::string invalid_id(const StoreEnv& env) { return pick(env, "不正なドキュメントIDです", "Invalid document ID"); }

    std::expected<fs::path, std::string> file_of(const StoreEnv& env, std::string_view id, std::string_view suffix)
    {
        if (!valid_document_id(id))
            return std::unexpected(invalid_id(env));
        auto folder = documents_dir(env);
        if (!folder)
            return std::unexpected(folder.error());
        return *folder / (std::string(id) + std::string(suffix));
    }

    DocMeta meta_of(const StoreEnv& env, std::string id, const DocProject& project, std::int64_t now_unix_ms)
    {
        std::string title = base::trim_white_space(project.title).empty()
            ? pick(env, "無題の手順書", "Untitled how-to")
            : project.title;
        return { .id = std::move(id),
            .title = std::move(title),
            .updated_unix_ms = now_unix_ms,
            .step_count = project.steps.size() };
    }

    // Claims a new document's project file under the first free id: its
    // name is taken only where no entry of that name exists, so a document
    // saved in the same millisecond keeps its files. An id whose metadata
    // file is left (its project file gone) is passed over too.
    std::expected<std::string, std::string> claim_new_project(
        const fs::path& folder, std::int64_t now_unix_ms, std::string_view text)
    {
        const std::string base = fmt::format("doc-{}", now_unix_ms);
        int next = 1;
        auto candidates = [&]() -> std::optional<pixels::NameCandidate> {
            while (next <= id_candidates) {
                std::string id = next == 1 ? base : fmt::format("{}-{}", base, next);
                ++next;
                std::error_code error;
                if (fs::exists(folder / (id + std::string(meta_suffix)), error) || error)
                    continue;
                return pixels::NameCandidate { .file_name = id + std::string(project_suffix) };
            }
            return std::nullopt;
        };
        auto claimed = pixels::claim_free_name(folder, candidates, text, { .temporary_prefix = ".doc-" });
        if (!claimed)
            return std::unexpected(pixels::claim_error_text(claimed.error()));
        std::string name = claimed->candidate.file_name;
        return name.substr(0, name.size() - project_suffix.size());
    }

    std::expected<fs::path, std::string> draft_path(const StoreEnv& env)
    {
        auto local = env.local_data();
        if (!local)
            return std::unexpected(local.error());
        std::error_code ignored;
        fs::create_directories(*local, ignored);
        return *local / draft_name;
    }

}

bool valid_document_id(std::string_view id)
{
    if (id.empty() || id.size() > longest_id)
        return false;
    return std::ranges::all_of(id, [](char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
    });
}

std::expected<fs::path, std::string> documents_dir(const StoreEnv& env)
{
    auto local = env.local_data();
    if (!local)
        return std::unexpected("app local data dir: " + local.error());
    fs::path folder = *local / "documents";
    std::error_code error;
    fs::create_directories(folder, error);
    if (error)
        return std::unexpected(error.message());
    return folder;
}

std::expected<DocMeta, std::string> save_project(
    const StoreEnv& env, const std::optional<std::string>& id, const DocProject& project, std::int64_t now_unix_ms)
{
    if (id && !valid_document_id(*id))
        return std::unexpected(invalid_id(env));
    const std::string text = doc_project_to_json(project);
    std::string chosen;
    if (id) {
        auto path = file_of(env, *id, project_suffix);
        if (!path)
            return std::unexpected(path.error());
        if (auto written = base::write_file_replacing(*path, text); !written)
            return std::unexpected(written.error());
        chosen = *id;
    } else {
        auto folder = documents_dir(env);
        if (!folder)
            return std::unexpected(folder.error());
        auto claimed = claim_new_project(*folder, now_unix_ms, text);
        if (!claimed)
            return std::unexpected(claimed.error());
        chosen = std::move(*claimed);
    }
    DocMeta meta = meta_of(env, chosen, project, now_unix_ms);
    auto meta_path = file_of(env, chosen, meta_suffix);
    if (!meta_path)
        return std::unexpected(meta_path.error());
    if (auto written = base::write_file_replacing(*meta_path, doc_meta_to_json(meta)); !written)
        return std::unexpected(written.error());
    return meta;
}

std::expected<DocProject, std::string> load_project(const StoreEnv& env, std::string_view id)
{
    auto path = file_of(env, id, project_suffix);
    if (!path)
        return std::unexpected(path.error());
    auto text = base::read_text_file(*path);
    if (!text)
        return std::unexpected(pick(env, "手順書を開けませんでした: ", "Could not open the how-to: ") + text.error());
    auto project = doc_project_from_text(*text);
    if (!project)
        return std::unexpected(
            pick(env, "手順書の読み込みに失敗しました: ", "Failed to load the how-to: ") + project.error());
    return project;
}

std::expected<void, std::string> delete_project(const StoreEnv& env, std::string_view id)
{
    auto project = file_of(env, id, project_suffix);
    if (!project)
        return std::unexpected(project.error());
    auto meta = file_of(env, id, meta_suffix);
    if (!meta)
        return std::unexpected(meta.error());
    for (const fs::path& path : { *project, *meta }) {
        std::error_code error;
        fs::remove(path, error);
        if (error)
            return std::unexpected(error.message());
    }
    return {};
}

std::expected<std::vector<DocMeta>, std::string> list_documents(const StoreEnv& env)
{
    auto folder = documents_dir(env);
    if (!folder)
        return std::unexpected(folder.error());
    std::vector<DocMeta> found;
    std::error_code error;
    fs::directory_iterator entries(*folder, error);
    if (error)
        return found;
    for (auto it = entries; it != fs::directory_iterator(); it.increment(error)) {
        if (error)
            break;
        if (!it->path().filename().string().ends_with(meta_suffix))
            continue;
        auto text = base::read_text_file(it->path());
        if (!text)
            continue;
        if (auto meta = doc_meta_from_text(*text))
            found.push_back(std::move(*meta));
    }
    std::ranges::stable_sort(found, std::greater {}, &DocMeta::updated_unix_ms);
    return found;
}

std::expected<void, std::string> save_draft(const StoreEnv& env, const json::Value& draft)
{
    auto path = draft_path(env);
    if (!path) {
        if (env.log)
            env.log("[docgen] draft not saved: no local data folder: " + path.error());
        return {};
    }
    return base::write_file_replacing(*path, json::to_nlohmann<nlohmann::json>(draft).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
}

std::optional<nlohmann::ordered_json> load_draft(const StoreEnv& env)
{
    auto path = draft_path(env);
    if (!path)
        return std::nullopt;
    auto text = base::read_text_file(*path);
    if (!text)
        return std::nullopt;
    auto value = json::parse(*text);
    if (!value)
        return std::nullopt;
    return json::to_nlohmann<nlohmann::ordered_json>(*value);
}

}
