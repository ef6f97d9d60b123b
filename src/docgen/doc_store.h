#pragma once

// The stored how-to documents and the Doc view's autosaved draft.
//
// Each document is two compact JSON files in the `documents` folder of the
// local data folder, named by its id: "<id>.json" (the DocProject) and
// "<id>.meta.json" (its DocMeta, which alone the list reads). Both go through
// a temporary sibling and a rename, so an interrupted save leaves the
// previous version whole. A new document's id is "doc-" and the page's save
// time in milliseconds; when that id is taken (two saves in one millisecond)
// the next free "doc-<ms>-<n>" is claimed, never an existing document's.
// The draft is any JSON value, kept in "docgen-draft.json" beside the
// documents folder, its objects' keys written in byte order.
//
// No state, no lock: every call works on its files and returns. Blocks on
// the disk; run on a worker.

#include "docgen/doc_records.h"

#include <expected>
#include <filesystem>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvane::docgen {

namespace fs = std::filesystem;

struct StoreEnv {
    // The local data folder, or the text of why it cannot be found.
    std::function<std::expected<fs::path, std::string>()> local_data;
    // Whether the interface speaks English now (read when a text is made).
    std::function<bool()> english;
    // A diagnostic line, for work the store had to leave undone.
    std::function<void(std::string_view)> log;
};

// 1 to 64 characters, each an ASCII letter or digit, "-" or "_".
bool valid_document_id(std::string_view id);

// The documents folder, made with its parents on every call. Fails with
// "app local data dir: " and the reason (English in both languages), or the
// system's text when the folder cannot be made.
std::expected<fs::path, std::string> documents_dir(const StoreEnv& env);

// Stores `project` under `id`, or under a new id when there is none, and
// answers the DocMeta written beside it: its title is the project's, or the
// untitled text when that is blank ("Untitled how-to" / "無題の手順書"),
// while the project file keeps the title as sent. A bad id fails with
// "Invalid document ID" / "不正なドキュメントIDです" before anything is written.
std::expected<DocMeta, std::string> save_project(
    const StoreEnv& env, const std::optional<std::string>& id, const DocProject& project, std::int64_t now_unix_ms);

// The stored project. Fails with "Could not open the how-to: " / "手順書を
// 開けませんでした: " and the system's text when the file cannot be read
// (also when it is not UTF-8), "Failed to load the how-to: " / "手順書の読み
// 込みに失敗しました: " and the reader's text when it does not decode.
std::expected<DocProject, std::string> load_project(const StoreEnv& env, std::string_view id);

// Removes the project file, then the metadata file; a missing file counts
// as removed. The first other failure stops it with the system's text.
std::expected<void, std::string> delete_project(const StoreEnv& env, std::string_view id);

// Every readable metadata file ("*.meta.json", case kept) of the folder,
// newest save first, equal times in the folder's order; files that cannot
// be read or decoded are left out, and a folder that cannot be listed gives
// an empty list.
std::expected<std::vector<DocMeta>, std::string> list_documents(const StoreEnv& env);

// Writes the draft through "docgen-draft.json.tmp". When the local data
// folder cannot be found it writes nothing, logs why and succeeds: the page
// keeps its state, and a failing autosave would only interrupt the user.
std::expected<void, std::string> save_draft(const StoreEnv& env, const json::Value& draft);
// The stored draft; none when there is no draft file or it does not parse
// as one JSON value.
std::optional<nlohmann::ordered_json> load_draft(const StoreEnv& env);

}
