#pragma once

// The template records (TemplateGroup, TemplateItem of the command table) in
// the file `clipboard_templates.json` and in exports: the reader, which keeps
// unknown keys in `more` (ordered by key, the later of a repeated unknown key
// kept) and fails with one line naming the fault and where reading stopped,
// and the pretty writer, byte for byte the same for the same list. Pure.

#include "commands/records.generated.h"

#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace orvane::templates {

using commands::TemplateGroup;
using commands::TemplateItem;
using TemplateList = std::vector<TemplateGroup>;

inline constexpr std::string_view kind_text = "text";
inline constexpr std::string_view kind_prompt = "prompt";
inline constexpr std::string_view kind_vault = "vault";

// One JSON array of groups, nothing but white space after it.
std::expected<TemplateList, std::string> parse_template_groups(std::string_view text);

// The file form: two-space indent, "[]" for an empty list; the record keys
// in their order, absent optional values left out, then the unknown keys in
// ascending byte order.
std::string write_template_groups(const TemplateList& groups);

}
