#pragma once

// What the templates editor and the popup do to the template list: groups
// and items added, renamed, moved, reordered and deleted, the popup's two
// orders, secrets gathered into a vault box, import and export, the list
// for a page, and the re-encipherment under a new vault key. Secret values
// and vault titles are sealed with the held key; none of these asks for a
// password. Each runs on the calling thread and blocks on the file.

#include "base/ui_language.h"
#include "templates/template_store.h"
#include "templates/vault_cipher.h"

#include <atomic>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvane::templates {

// "g" or "t", the milliseconds since the epoch, "-" and a process-wide count.
class TemplateIds {
public:
    explicit TemplateIds(std::function<std::uint64_t()> now_ms)
        : m_now_ms(std::move(now_ms))
    {
    }
    std::string next(char prefix);

private:
    std::function<std::uint64_t()> m_now_ms;
    std::atomic<std::uint64_t> m_sequence { 0 };
};

struct TemplateContext {
    TemplateStore& store;
    const VaultKeySlot& key;
    const base::UiLanguageFlag& language;
    TemplateIds& ids;
};

// The agreed code the pages answer with the unlock dialog.
inline constexpr std::string_view vault_locked_code = "vault_locked";

std::string add_group(TemplateContext& c, std::string_view name, std::optional<std::string> kind);
void rename_group(TemplateContext& c, std::string_view group_id, std::string_view name);
void delete_group(TemplateContext& c, std::string_view group_id);
void move_group(TemplateContext& c, std::string_view group_id, std::int32_t dir);
std::expected<std::string, std::string> add_item(TemplateContext& c, std::string_view group_id, std::string_view title,
    std::string_view text, std::optional<bool> secret);
std::expected<void, std::string> update_item(TemplateContext& c, std::string_view group_id, std::string_view item_id,
    std::string_view title, std::string_view text, std::optional<bool> secret);
void delete_item(TemplateContext& c, std::string_view group_id, std::string_view item_id);
void move_item(TemplateContext& c, std::string_view group_id, std::string_view item_id, std::int32_t dir);
void set_item_order(TemplateContext& c, std::string_view group_id, const std::vector<std::string>& ids);
void set_popup_order(TemplateContext& c, const std::vector<std::string>& ids);
void set_group_popup_order(TemplateContext& c, const std::vector<std::string>& ids);
std::expected<std::uint32_t, std::string> collect_secrets_to_vault(TemplateContext& c, std::string_view vault_group_id);

// The list for a page: no ciphers and no unknown keys; a vault box's titles
// deciphered for `may_see_vault` (the main window and the popup) while the
// vault is open. A changed shared file is taken over first.
TemplateList templates_for_page(TemplateContext& c, bool may_see_vault);
std::expected<void, std::string> export_templates(TemplateContext& c, const std::filesystem::path& path);
std::expected<std::uint32_t, std::string> import_templates(TemplateContext& c, const std::filesystem::path& path);

bool item_is_secret(TemplateContext& c, std::string_view item_id);
// The item's value, a secret one deciphered with the held key; none for an
// unknown id or a secret that cannot be had.
std::optional<SecretText> item_text(TemplateContext& c, std::string_view item_id);

// Every secret value and vault title moved from `old_key` to `new_key` in a
// copy, which is written and put in place only when all of it worked.
// Extra keys ending "_cipher" that do not open are left and counted.
struct Reencrypted {
    TemplateList list;
    std::size_t skipped = 0;
};
std::expected<Reencrypted, std::string> reencrypt_list(
    const TemplateList& list, const VaultKey& old_key, const VaultKey& new_key);

// Unicode white space off both ends (U+3000 included).
std::string trimmed(std::string_view text);

}
