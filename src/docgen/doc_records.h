#pragma once

// The how-to document records: a stored document (DocProject and its steps),
// a DOCX export request (DocxRequest and its steps) and the short listing of a
// stored document (DocMeta). The page writes them, so their keys are
// camelCase.
//
// Reading follows one set of rules whether a record comes from a command's
// arguments or from a file: an object's keys are matched exactly and
// unknown ones skipped with their values; a record may also be an array of
// its values in field order (a shorter one leaves the trailing fields at
// their defaults); a value of the wrong JSON type fails the whole record.
// A file's text can repeat a key, which fails with "duplicate field `key`";
// in a parsed argument the later value has already replaced the earlier.
// Missing keys take the defaults below, except that every key of a DocMeta
// is required ("missing field `key`").
//
// Writing gives compact JSON (no white space) with every key in field order.
// Pure; any thread.

#include "json/value.h"

#include <cstdint>
#include <expected>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvane::docgen {

// X(key, type, default, member); the command table reads the key and the
// type of each row for the pages' types.
#define ORVANE_DOC_STEP_FIELDS(X)                                                                             \
    X(path, std::string, "", path)                                                                           \
    X(fileName, std::string, "", file_name)                                                                  \
    X(title, std::string, "", title)                                                                         \
    X(desc, std::string, "", desc)                                                                           \
    X(img, std::string, "", img)

#define ORVANE_DOC_PROJECT_FIELDS(X)                                                                          \
    X(title, std::string, "", title)                                                                         \
    X(accent, std::string, "", accent)                                                                       \
    X(template, std::string, "", template_name)                                                              \
    X(showDate, bool, true, show_date)                                                                       \
    X(pageNumbers, bool, true, page_numbers)                                                                 \
    X(pageNumPos, std::string, "center", page_num_pos)                                                       \
    X(pageNumFmt, std::string, "jp", page_num_fmt)                                                           \
    X(footerDate, bool, false, footer_date)                                                                  \
    X(footerDatePos, std::string, "left", footer_date_pos)                                                   \
    X(steps, std::vector<DocStep>, {}, steps)

#define ORVANE_DOCX_STEP_FIELDS(X)                                                                            \
    X(title, std::string, "", title)                                                                         \
    X(desc, std::string, "", desc)                                                                           \
    X(img, std::string, "", img)

// Unlike a DocProject's, every default is a plain empty value.
#define ORVANE_DOCX_REQUEST_FIELDS(X)                                                                         \
    X(title, std::string, "", title)                                                                         \
    X(accent, std::string, "", accent)                                                                       \
    X(dateStr, std::optional<std::string>, std::nullopt, date_str)                                           \
    X(template, std::string, "", template_name)                                                              \
    X(pageNumbers, bool, false, page_numbers)                                                                \
    X(pageNumPos, std::string, "", page_num_pos)                                                             \
    X(pageNumFmt, std::string, "", page_num_fmt)                                                             \
    X(footerDate, bool, false, footer_date)                                                                  \
    X(footerDatePos, std::string, "", footer_date_pos)                                                       \
    X(footerDateStr, std::string, "", footer_date_str)                                                       \
    X(steps, std::vector<DocxStep>, {}, steps)

// Every key is required when a DocMeta is read.
#define ORVANE_DOC_META_FIELDS(X)                                                                             \
    X(id, std::string, "", id)                                                                               \
    X(title, std::string, "", title)                                                                         \
    X(updatedUnixMs, std::int64_t, 0, updated_unix_ms)                                                       \
    X(stepCount, std::uint64_t, 0, step_count)

#define ORVANE_DOC_DECLARE_FIELD(key, type, fallback, member) type member = fallback;

// One step: a capture with its heading and description. `path` and
// `fileName` only tell where the picture came from; the picture travels in
// `img` as a data URL, so a stored document stays whole when the capture goes.
struct DocStep {
    ORVANE_DOC_STEP_FIELDS(ORVANE_DOC_DECLARE_FIELD)
    bool operator==(const DocStep&) const = default;
};

struct DocProject {
    ORVANE_DOC_PROJECT_FIELDS(ORVANE_DOC_DECLARE_FIELD)
    bool operator==(const DocProject&) const = default;
};

struct DocxStep {
    ORVANE_DOCX_STEP_FIELDS(ORVANE_DOC_DECLARE_FIELD)
    bool operator==(const DocxStep&) const = default;
};

struct DocxRequest {
    ORVANE_DOCX_REQUEST_FIELDS(ORVANE_DOC_DECLARE_FIELD)
    bool operator==(const DocxRequest&) const = default;
};

// What the document list shows of a stored document, kept beside it.
struct DocMeta {
    ORVANE_DOC_META_FIELDS(ORVANE_DOC_DECLARE_FIELD)
    bool operator==(const DocMeta&) const = default;
};

#undef ORVANE_DOC_DECLARE_FIELD

// From a parsed value (a command's argument). Errors are the JSON reader's
// texts ("invalid type: null, expected a string", "invalid length 11,
// expected fewer elements in array", ...).
std::expected<DocProject, std::string> doc_project_from_value(const json::Value& value);
std::expected<DocStep, std::string> doc_step_from_value(const json::Value& value);
std::expected<DocxRequest, std::string> docx_request_from_value(const json::Value& value);
std::expected<DocxStep, std::string> docx_step_from_value(const json::Value& value);

// From a file's text: one value with only white space around it.
std::expected<DocProject, std::string> doc_project_from_text(std::string_view text);
std::expected<DocMeta, std::string> doc_meta_from_text(std::string_view text);

// Compact JSON, every key in field order.
std::string doc_project_to_json(const DocProject& project);
std::string doc_step_to_json(const DocStep& step);
std::string docx_request_to_json(const DocxRequest& request);
std::string docx_step_to_json(const DocxStep& step);
std::string doc_meta_to_json(const DocMeta& meta);

// A listing inside a reply's JSON (the document list).
void to_json(nlohmann::ordered_json& out, const DocMeta& meta);

}
