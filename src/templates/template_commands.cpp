#include "templates/template_commands.h"

#include "base/atomic_file.h"
#include "base/text_helpers.h"

#include <fmt/format.h>

#include <algorithm>
#include <map>
#include <set>

namespace orvane::templates {

namespace fs = std::filesystem;

namespace {

    TemplateGroup* group_of(TemplateList& list, std::string_view id)
    {
        for (auto& group : list)
            if (group.id == id)
                return &group;
        return nullptr;
    }

    TemplateItem* item_of(TemplateGroup& group, std::string_view id)
    {
        for (auto& item : group.items)
            if (item.id == id)
                return &item;
        return nullptr;
    }

    std::string name_or_default(std::string_view name, std::string_view fallback)
    {
        auto kept = trimmed(name);
        return kept.empty() ? std::string(fallback) : kept;
    }

    // The title cipher of a vault box's item: none for a blank title.
    std::expected<std::optional<std::string>, std::string> seal_title(const VaultKeySlot& key, std::string_view title)
    {
        auto kept = trimmed(title);
        if (kept.empty())
            return std::optional<std::string>();
        auto sealed = key.encrypt_text(kept);
        if (!sealed)
            return std::unexpected(std::string(vault_locked_code));
        return std::optional<std::string>(std::move(*sealed));
    }

    struct Sealed {
        std::string text;
        std::optional<std::string> cipher;
        std::optional<std::string> title;
        std::optional<std::string> title_cipher;
    };

    // The stored form of an item's value and title for an add or an update.
    std::expected<Sealed, std::string> seal_item(
        TemplateContext& c, bool vault, bool sealed, bool keep_value, std::string_view title, std::string_view text)
    {
        Sealed out;
        if (!keep_value) {
            if (sealed && trimmed(text).empty())
                return std::unexpected(std::string(c.language.pick("値が入力されていません", "No value entered")));
            if (sealed) {
                auto cipher = c.key.encrypt_text(text);
                if (!cipher)
                    return std::unexpected(std::string(vault_locked_code));
                out.cipher = std::move(*cipher);
            } else {
                out.text = std::string(text);
            }
        }
        if (vault) {
            auto title_cipher = seal_title(c.key, title);
            if (!title_cipher)
                return std::unexpected(title_cipher.error());
            out.title = std::string();
            out.title_cipher = std::move(*title_cipher);
        } else {
            out.title = trimmed(title);
        }
        return out;
    }

    void strip_for_page(TemplateItem& item)
    {
        item.cipher.reset();
        item.title_cipher.reset();
        item.more = commands::Json::object();
    }

}

std::string trimmed(std::string_view text) { return std::string(base::trim_white_space(text)); }

std::string TemplateIds::next(char prefix)
{
    return fmt::format("{}{}-{}", prefix, m_now_ms ? m_now_ms() : 0, m_sequence.fetch_add(1));
}

std::string add_group(TemplateContext& c, std::string_view name, std::optional<std::string> kind)
{
    std::string k(kind_text);
    std::string fallback(c.language.pick("新しいグループ", "New group"));
    if (kind == kind_vault) {
        k = kind_vault;
        fallback = c.language.pick("新しい金庫", "New vault");
    } else if (kind == kind_prompt) {
        k = kind_prompt;
        fallback = c.language.pick("新しいボックス", "New box");
    }
    TemplateGroup group;
    group.id = c.ids.next('g');
    group.name = name_or_default(name, fallback);
    group.kind = k;
    c.store.modify([&](TemplateList& list) { list.push_back(group); });
    c.store.save();
    return group.id;
}

void rename_group(TemplateContext& c, std::string_view group_id, std::string_view name)
{
    auto renamed = name_or_default(name, c.language.pick("グループ", "Group"));
    c.store.modify([&](TemplateList& list) {
        if (auto* group = group_of(list, group_id))
            group->name = renamed;
    });
    c.store.save();
}

void delete_group(TemplateContext& c, std::string_view group_id)
{
    c.store.modify([&](TemplateList& list) { std::erase_if(list, [&](const auto& g) { return g.id == group_id; }); });
    c.store.save();
}

void move_group(TemplateContext& c, std::string_view group_id, std::int32_t dir)
{
    c.store.modify([&](TemplateList& list) {
        auto at = std::find_if(list.begin(), list.end(), [&](const auto& g) { return g.id == group_id; });
        if (at == list.end())
            return;
        const auto k = std::size_t(at - list.begin());
        const std::string kind = at->kind;
        std::optional<std::size_t> target;
        if (dir < 0) {
            for (std::size_t j = k; j-- > 0;)
                if (list[j].kind == kind) {
                    target = j;
                    break;
                }
        } else {
            for (std::size_t j = k + 1; j < list.size(); ++j)
                if (list[j].kind == kind) {
                    target = j;
                    break;
                }
        }
        if (!target)
            return;
        auto moved = std::move(list[k]);
        list.erase(list.begin() + std::ptrdiff_t(k));
        list.insert(list.begin() + std::ptrdiff_t(*target), std::move(moved));
    });
    c.store.save();
}

std::expected<std::string, std::string> add_item(TemplateContext& c, std::string_view group_id, std::string_view title,
    std::string_view text, std::optional<bool> secret)
{
    c.store.load();
    const bool vault = c.store.group_kind(group_id) == kind_vault;
    const bool sealed = vault || secret.value_or(false);
    auto stored = seal_item(c, vault, sealed, false, title, text);
    if (!stored)
        return std::unexpected(stored.error());
    TemplateItem item;
    item.id = c.ids.next('t');
    item.title = std::move(*stored->title);
    item.text = std::move(stored->text);
    item.secret = sealed;
    item.cipher = std::move(stored->cipher);
    item.title_cipher = std::move(stored->title_cipher);
    bool found = false;
    c.store.modify([&](TemplateList& list) {
        if (auto* group = group_of(list, group_id)) {
            group->items.push_back(item);
            found = true;
        }
    });
    c.store.save();
    if (!found)
        return std::unexpected(std::string(c.language.pick("グループが見つかりません", "Group not found")));
    return item.id;
}

std::expected<void, std::string> update_item(TemplateContext& c, std::string_view group_id, std::string_view item_id,
    std::string_view title, std::string_view text, std::optional<bool> secret)
{
    c.store.load();
    const bool vault = c.store.group_kind(group_id) == kind_vault;
    const bool sealed = vault || secret.value_or(false);
    bool keep = false;
    if (sealed && text.empty())
        c.store.modify([&](TemplateList& list) {
            if (auto* group = group_of(list, group_id))
                if (auto* item = item_of(*group, item_id))
                    keep = item->secret && item->cipher;
        });
    auto stored = seal_item(c, vault, sealed, keep, title, text);
    if (!stored)
        return std::unexpected(stored.error());
    c.store.modify([&](TemplateList& list) {
        auto* group = group_of(list, group_id);
        auto* item = group ? item_of(*group, item_id) : nullptr;
        if (!item)
            return;
        item->title = std::move(*stored->title);
        item->title_cipher = std::move(stored->title_cipher);
        if (!keep) {
            item->text = std::move(stored->text);
            item->cipher = std::move(stored->cipher);
            item->secret = sealed;
        }
    });
    c.store.save();
    return {};
}

void delete_item(TemplateContext& c, std::string_view group_id, std::string_view item_id)
{
    c.store.modify([&](TemplateList& list) {
        if (auto* group = group_of(list, group_id))
            std::erase_if(group->items, [&](const auto& i) { return i.id == item_id; });
    });
    c.store.save();
}

void move_item(TemplateContext& c, std::string_view group_id, std::string_view item_id, std::int32_t dir)
{
    c.store.modify([&](TemplateList& list) {
        auto* group = group_of(list, group_id);
        if (!group)
            return;
        auto& items = group->items;
        auto at = std::find_if(items.begin(), items.end(), [&](const auto& i) { return i.id == item_id; });
        if (at == items.end())
            return;
        const std::int64_t target = std::int64_t(at - items.begin()) + dir;
        if (target >= 0 && target < std::int64_t(items.size()))
            std::swap(*at, items[std::size_t(target)]);
    });
    c.store.save();
}

void set_item_order(TemplateContext& c, std::string_view group_id, const std::vector<std::string>& ids)
{
    c.store.modify([&](TemplateList& list) {
        auto* group = group_of(list, group_id);
        if (!group)
            return;
        std::vector<TemplateItem> ordered;
        std::vector<bool> taken(group->items.size(), false);
        for (const auto& id : ids)
            for (std::size_t i = 0; i < group->items.size(); ++i)
                if (!taken[i] && group->items[i].id == id) {
                    taken[i] = true;
                    ordered.push_back(std::move(group->items[i]));
                    break;
                }
        for (std::size_t i = 0; i < group->items.size(); ++i)
            if (!taken[i])
                ordered.push_back(std::move(group->items[i]));
        group->items = std::move(ordered);
    });
    c.store.save();
}

namespace {
    std::map<std::string, std::uint32_t, std::less<>> first_positions(const std::vector<std::string>& ids)
    {
        std::map<std::string, std::uint32_t, std::less<>> at;
        for (std::size_t i = 0; i < ids.size(); ++i)
            at.emplace(ids[i], std::uint32_t(i));
        return at;
    }
}

void set_popup_order(TemplateContext& c, const std::vector<std::string>& ids)
{
    auto at = first_positions(ids);
    c.store.modify([&](TemplateList& list) {
        for (auto& group : list)
            for (auto& item : group.items) {
                auto found = at.find(item.id);
                item.rank = found == at.end() ? std::nullopt : std::optional(found->second);
            }
    });
    c.store.save();
}

void set_group_popup_order(TemplateContext& c, const std::vector<std::string>& ids)
{
    auto at = first_positions(ids);
    c.store.modify([&](TemplateList& list) {
        for (auto& group : list) {
            auto found = at.find(group.id);
            group.popup_rank = found == at.end() ? std::nullopt : std::optional(found->second);
        }
    });
    c.store.save();
}

std::expected<std::uint32_t, std::string> collect_secrets_to_vault(TemplateContext& c, std::string_view vault_group_id)
{
    if (!c.key.unlocked())
        return std::unexpected(std::string(vault_locked_code));
    const std::string missing(c.language.pick("金庫ボックスが見つかりません", "Vault box not found"));
    auto is_box = [&](const TemplateGroup& g) { return g.id == vault_group_id && g.kind == kind_vault; };
    std::vector<TemplateItem> copies;
    std::expected<void, std::string> failed;
    bool box = false;
    c.store.modify([&](TemplateList& list) {
        box = std::any_of(list.begin(), list.end(), is_box);
        if (!box)
            return;
        for (const auto& group : list) {
            if (group.kind == kind_vault)
                continue;
            for (const auto& item : group.items) {
                if (!item.secret)
                    continue;
                auto title_cipher = seal_title(c.key, item.title);
                if (!title_cipher) {
                    failed = std::unexpected(title_cipher.error());
                    return;
                }
                auto copy = item;
                copy.title = std::string();
                copy.title_cipher = std::move(*title_cipher);
                copies.push_back(std::move(copy));
            }
        }
    });
    if (!box)
        return std::unexpected(missing);
    if (!failed)
        return std::unexpected(failed.error());
    if (copies.empty())
        return 0u;
    std::set<std::string, std::less<>> moved;
    for (const auto& copy : copies)
        moved.insert(copy.id);
    bool gone = false;
    c.store.modify([&](TemplateList& list) {
        auto target = std::find_if(list.begin(), list.end(), is_box);
        if (target == list.end()) {
            gone = true;
            return;
        }
        for (auto& group : list)
            if (group.kind != kind_vault)
                std::erase_if(group.items, [&](const auto& i) { return moved.contains(i.id); });
        for (auto& copy : copies)
            target->items.push_back(std::move(copy));
    });
    if (gone)
        return std::unexpected(std::string(c.language.pick("金庫ボックスが見つかりません（直前に変更された可能性があります）",
            "Vault box not found (it may have just been changed)")));
    c.store.save();
    return std::uint32_t(moved.size());
}

TemplateList templates_for_page(TemplateContext& c, bool may_see_vault)
{
    c.store.load();
    c.store.reload_shared();
    auto list = c.store.list();
    for (auto& group : list) {
        if (group.kind == kind_vault && may_see_vault)
            for (auto& item : group.items)
                if (item.title_cipher)
                    if (auto title = c.key.decrypt_text(*item.title_cipher))
                        item.title = title->str();
        for (auto& item : group.items)
            strip_for_page(item);
        group.more = commands::Json::object();
    }
    return list;
}

std::expected<void, std::string> export_templates(TemplateContext& c, const fs::path& path)
{
    c.store.load();
    c.store.reload_shared();
    return base::write_file_replacing(path, write_template_groups(c.store.list()));
}

std::expected<std::uint32_t, std::string> import_templates(TemplateContext& c, const fs::path& path)
{
    c.store.load();
    auto text = base::read_text_file(path);
    if (!text)
        return std::unexpected(std::string(c.language.pick("読み込めません: ", "Cannot read the file: ")) + text.error());
    auto groups = parse_template_groups(*text);
    if (!groups)
        return std::unexpected(
            std::string(c.language.pick("定型文ファイルとして解釈できません: ", "Not a valid text snippets file: "))
            + groups.error());
    std::uint32_t added = 0;
    c.store.modify([&](TemplateList& list) {
        for (auto& imported : *groups) {
            for (auto& item : imported.items)
                item.rank.reset();
            if (auto* ours = group_of(list, imported.id)) {
                for (auto& item : imported.items)
                    if (!item_of(*ours, item.id)) {
                        ours->items.push_back(std::move(item));
                        ++added;
                    }
            } else {
                added += std::uint32_t(imported.items.size());
                list.push_back(std::move(imported));
            }
        }
    });
    c.store.save();
    return added;
}

bool item_is_secret(TemplateContext& c, std::string_view item_id)
{
    bool secret = false;
    c.store.modify([&](TemplateList& list) {
        for (const auto& group : list)
            for (const auto& item : group.items)
                if (item.id == item_id && item.secret)
                    secret = true;
    });
    return secret;
}

std::optional<SecretText> item_text(TemplateContext& c, std::string_view item_id)
{
    std::optional<TemplateItem> found;
    c.store.modify([&](TemplateList& list) {
        for (const auto& group : list)
            for (const auto& item : group.items)
                if (!found && item.id == item_id)
                    found = item;
    });
    if (!found)
        return std::nullopt;
    if (!found->secret)
        return SecretText(std::move(found->text));
    if (!found->cipher)
        return std::nullopt;
    return c.key.decrypt_text(*found->cipher);
}

std::expected<Reencrypted, std::string> reencrypt_list(
    const TemplateList& list, const VaultKey& old_key, const VaultKey& new_key)
{
    Reencrypted out { list, 0 };
    auto move = [&](const std::string& cipher) -> std::expected<std::string, std::string> {
        auto plain = vault_decrypt(old_key, cipher);
        if (!plain)
            return std::unexpected(plain.error());
        return vault_encrypt(new_key, plain->str());
    };
    for (auto& group : out.list)
        for (auto& item : group.items) {
            if (!item.secret)
                continue;
            for (auto* field : { &item.cipher, &item.title_cipher }) {
                if (!*field)
                    continue;
                auto moved = move(**field);
                if (!moved)
                    return std::unexpected(moved.error());
                **field = std::move(*moved);
            }
            for (auto& [key, value] : item.more.items()) {
                if (!std::string_view(key).ends_with("_cipher") || !value.is_string())
                    continue;
                if (auto moved = move(value.get<std::string>()))
                    value = std::move(*moved);
                else
                    ++out.skipped;
            }
        }
    return out;
}

}
