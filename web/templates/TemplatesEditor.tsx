// The templates editor, the clipboard view's snippets tab: snippet groups,
// prompt boxes and vault boxes on the left, the chosen group's items on the
// right with their editor, the popup's orders, export and import, and the
// vault's dialogs where a secret needs them. Every change goes through the
// back end; the list always comes back from it.
import { useCallback, useEffect, useRef, useState } from "react";
import { dialogService, handOverToken, invoke, listen, saveTargetToken } from "../shell/bridge";
import type { TemplateGroup, TemplateItem } from "../shell/commands";
import { Icon, type IconName } from "../shell/icons";
import { useT, type TranslationKey } from "../shell/i18n";
import { PopupOrderView, type OrderTab } from "./PopupOrderView";
import { moveIndex, useRowDrag } from "./rowDrag";
import {
  isAccessLostReason,
  PinDialog,
  popupItemOrder,
  vaultState,
  VaultDialog,
  type VaultMode,
  type VaultState,
} from "./vaultDialogs";

const ORDER_VIEW = "\u0000popup-order";
const COPIED_MS = 1000;
const PASTE_GUARD_MS = 250;
type Kind = "text" | "prompt" | "vault";
const KINDS: Kind[] = ["text", "prompt", "vault"];
const ICONS: Record<Kind, IconName> = { text: "pageLines", prompt: "pencil", vault: "lock" };
const kindOf = (g: TemplateGroup | undefined): Kind => (g?.kind === "prompt" || g?.kind === "vault" ? g.kind : "text");
const collapse = (text: string) => text.replace(/\s+/g, " ").trim();

interface Editor {
  itemId: string | null;
  title: string;
  value: string;
  secret: boolean;
  storedSecret: boolean;
  shown: boolean;
}

type Pending = (() => void) | null;

export function TemplatesEditor() {
  const t = useT();
  const [groups, setGroups] = useState<TemplateGroup[]>([]);
  const [selected, setSelected] = useState<string | null>(null);
  const [renaming, setRenaming] = useState<{ id: string; name: string } | null>(null);
  const [editor, setEditor] = useState<Editor | null>(null);
  const [copied, setCopied] = useState<string | null>(null);
  const [status, setStatus] = useState("");
  const [vault, setVault] = useState<VaultState>("unlock");
  const [dialog, setDialog] = useState<{ mode: VaultMode; then: Pending } | null>(null);
  const [pin, setPin] = useState<{ then: Pending } | null>(null);
  const [orderTab, setOrderTab] = useState<OrderTab>("items");
  const migrateShown = useRef(false);
  const lastPaste = useRef(0);
  const list = useRef<HTMLUListElement>(null);
  const selectedRef = useRef(selected);
  selectedRef.current = selected;

  const reload = useCallback(async () => {
    try {
      const next = await invoke("templates_get");
      setGroups(next);
      const keep = selectedRef.current;
      if (keep !== ORDER_VIEW && !next.some((g) => g.id === keep)) setSelected(next[0]?.id ?? null);
    } catch {
      // The next templates-changed brings the list.
    }
  }, []);

  const refreshVault = useCallback(async () => {
    const state = await vaultState();
    setVault(state === "migrate" ? "ready" : state);
    if (state === "migrate" && !migrateShown.current) {
      migrateShown.current = true;
      setDialog((open) => open ?? { mode: "migrate", then: null });
    }
  }, []);

  useEffect(() => {
    void reload();
    void refreshVault();
    const offs = [
      listen("templates-changed", () => void reload()),
      listen("vault-changed", (change) => {
        void reload();
        void refreshVault();
        if (isAccessLostReason(change?.reason)) {
          setEditor((e) => (e && (e.secret || e.storedSecret) ? null : e));
          setPin(null);
        }
      }),
    ];
    return () => offs.forEach((off) => off());
  }, [reload, refreshVault]);

  const group = groups.find((g) => g.id === selected);
  const kind = kindOf(group);
  const locked = kind === "vault" && vault !== "ready";
  useEffect(() => {
    if (group?.kind === "vault") void refreshVault();
  }, [group?.id, group?.kind, refreshVault]);

  const afterVaultDialog = () => {
    const then = dialog?.then;
    setDialog(null);
    then?.();
    void refreshVault();
    void reload();
  };

  const askVault = async (then: Pending, fallback: VaultMode = "unlock") => {
    const state = await vaultState();
    setDialog({ mode: state === "setup" ? "setup" : state === "migrate" ? "migrate" : fallback, then });
  };

  const copy = (item: TemplateItem) => {
    const run = () =>
      void invoke("template_use", { itemId: item.id }).then(
        () => {
          setCopied(item.id);
          setTimeout(() => setCopied((c) => (c === item.id ? null : c)), COPIED_MS);
        },
        (e: unknown) => {
          const text = String(e);
          if (text.includes("vault_migrate")) setDialog({ mode: "migrate", then: run });
          else if (text.includes("pin_required")) setPin({ then: run });
          else if (text.includes("vault_locked")) void askVault(run);
        },
      );
    run();
  };

  const addGroup = async (k: Kind) => {
    try {
      const id = await invoke("templates_add_group", { name: "", kind: k });
      setSelected(id);
      setEditor(null);
      const defaults: Record<Kind, TranslationKey> = {
        text: "templates.group.newGroup",
        prompt: "templates.group.newBox",
        vault: "templates.group.newVault",
      };
      setRenaming({ id, name: t(defaults[k]) });
      await reload();
    } catch (e) {
      setStatus(String(e));
    }
  };

  const finishRename = (commit: boolean) => {
    if (!renaming) return;
    if (commit) void invoke("templates_rename_group", { groupId: renaming.id, name: renaming.name }).catch(() => {});
    setRenaming(null);
  };

  const deleteGroup = async (g: TemplateGroup) => {
    const k = kindOf(g);
    const ok = await dialogService
      .message(t(`templates.delete.confirm.${k}`, { name: g.name, count: g.items.length }), {
        title: t(`templates.delete.title.${k}`),
        kind: "warning",
        okLabel: t("common.delete"),
        cancelLabel: t("common.cancel"),
      })
      .catch(() => false);
    if (ok) void invoke("templates_delete_group", { groupId: g.id }).catch(() => {});
  };

  const deleteItem = async (item: TemplateItem) => {
    const name = item.title.trim() || (() => {
      const text = collapse(item.text);
      return text.length > 30 ? `${text.slice(0, 30)}…` : text;
    })();
    const question = item.secret
      ? item.title.trim()
        ? t("templates.deleteItem.confirm.secret", { name })
        : t("templates.deleteItem.confirm.secretUntitled")
      : t("templates.deleteItem.confirm", { name });
    const ok = await dialogService
      .message(question, { title: t("templates.deleteItem.title"), kind: "warning", okLabel: t("common.delete"), cancelLabel: t("common.cancel") })
      .catch(() => false);
    if (ok && group) void invoke("templates_delete_item", { groupId: group.id, itemId: item.id }).catch(() => {});
  };

  const exportAll = async () => {
    const day = new Date().toISOString().slice(0, 10);
    const path = await dialogService
      .save({ defaultPath: `orvane-templates-${day}.json`, filters: [{ name: "JSON", extensions: ["json"] }] })
      .catch(() => null);
    if (!path) return;
    try {
      await invoke("templates_export", { path, token: saveTargetToken(path) });
      setStatus(t("templates.io.exported"));
    } catch (e) {
      setStatus(t("templates.io.exportFailed", { error: String(e) }));
    }
  };

  const importFile = async () => {
    const chosen = await dialogService.open({ filters: [{ name: "JSON", extensions: ["json"] }] }).catch(() => null);
    const path = Array.isArray(chosen) ? chosen[0] : chosen;
    if (!path) return;
    try {
      const count = await invoke("templates_import", { path, token: handOverToken(path) });
      setStatus(count > 0 ? t("templates.io.imported", { count }) : t("templates.io.importedNone"));
      await reload();
    } catch (e) {
      setStatus(t("templates.io.importFailed", { error: String(e) }));
    }
  };

  const collect = () => {
    if (!group) return;
    const run = () =>
      void invoke("templates_collect_secrets_to_vault", { vaultGroupId: group.id }).then(
        (count) => {
          setStatus(count > 0 ? t("templates.collect.moved", { count }) : t("templates.collect.none"));
          void reload();
        },
        (e: unknown) => {
          if (String(e).includes("vault_locked")) setDialog({ mode: "unlock", then: run });
          else setStatus(String(e));
        },
      );
    run();
  };

  const openEditor = (item: TemplateItem | null) =>
    setEditor({
      itemId: item?.id ?? null,
      title: item?.title ?? "",
      value: item && !item.secret ? item.text : "",
      secret: item ? item.secret : kind === "vault",
      storedSecret: item?.secret ?? false,
      shown: false,
    });

  const keepCase = (e: Editor) => e.itemId !== null && e.storedSecret && e.secret && e.value === "";

  const submit = async () => {
    const e = editor;
    if (!e || !group) return;
    if (e.value.trim() === "" && !keepCase(e)) return;
    const save = async () => {
      try {
        if (e.itemId === null)
          await invoke("templates_add_item", { groupId: group.id, title: e.title, text: e.value, secret: e.secret });
        else
          await invoke("templates_update_item", {
            groupId: group.id,
            itemId: e.itemId,
            title: e.title,
            text: e.value,
            secret: e.secret,
          });
        setEditor(null);
      } catch (err) {
        if (String(err).includes("vault_locked")) setDialog({ mode: "unlock", then: () => void save() });
      }
    };
    if (e.secret && !keepCase(e)) {
      const state = await vaultState();
      if (state !== "ready") {
        setDialog({ mode: state, then: () => void save() });
        return;
      }
    }
    await save();
  };

  const onEditorKey = (ev: React.KeyboardEvent, secretField: boolean) => {
    const recent = Date.now() - lastPaste.current < PASTE_GUARD_MS;
    if (ev.key === "Escape") {
      ev.preventDefault();
      if (!recent) setEditor(null);
      return;
    }
    const submitKey = secretField ? ev.key === "Enter" : ev.key === "Enter" && (ev.ctrlKey || ev.metaKey);
    if (!submitKey) return;
    ev.preventDefault();
    setTimeout(() => {
      if (Date.now() - lastPaste.current < PASTE_GUARD_MS) return;
      void submit();
    }, 80);
  };

  const drag = useRowDrag(list, (from, to) => {
    if (!group) return;
    const next = moveIndex(group.items, from, to);
    if (!next) return;
    setGroups((gs) => gs.map((g) => (g.id === group.id ? { ...g, items: next } : g)));
    void invoke("templates_set_item_order", { groupId: group.id, ids: next.map((i) => i.id) }).catch(() => {});
  });

  const orderView = selected === ORDER_VIEW;
  const outsideSecrets = groups.filter((g) => g.kind !== "vault").reduce((n, g) => n + g.items.filter((i) => i.secret).length, 0);
  const headTitle = orderView ? t("templates.order.row") : group ? group.name : t("templates.items.head");
  const addKey: Record<Kind, TranslationKey> = { text: "templates.add.text", prompt: "templates.add.prompt", vault: "templates.add.secret" };

  return (
    <div className="templates-editor">
      <p className="muted templates-note">{t("templates.view.hint")}</p>
      <div className="templates-columns">
        <aside className="templates-groups">
          <h3>{t("templates.groups.head")}</h3>
          <button
            type="button"
            className={`templates-order-row${orderView ? " selected" : ""}`}
            title={t("templates.order.rowTitle")}
            onClick={() => {
              setSelected(ORDER_VIEW);
              setEditor(null);
            }}
          >
            {"↕ "}
            {t("templates.order.row")}
            <span className="templates-count">{popupItemOrder(groups).length}</span>
          </button>
          {KINDS.map((k) => {
            const section = groups.filter((g) => kindOf(g) === k);
            return (
              <section key={k} className={`templates-section ${k}`}>
                <div className="templates-section-head">
                  <span>
                    <Icon name={ICONS[k]} size={14} /> {t(`templates.section.${k}.label`)}
                  </span>
                  <button type="button" title={t(`templates.section.${k}.add`)} onClick={() => void addGroup(k)}>
                    ＋
                  </button>
                </div>
                {section.length === 0 ? (
                  <p className="muted templates-section-empty">{t(`templates.section.${k}.empty`)}</p>
                ) : (
                  <ul>
                    {section.map((g, i) => (
                      <li
                        key={g.id}
                        className={`templates-group${g.id === selected ? " selected" : ""}`}
                        onClick={() => {
                          setSelected(g.id);
                          if (g.id !== selected) setEditor(null);
                        }}
                      >
                        {renaming?.id === g.id ? (
                          <input
                            className="templates-rename"
                            autoFocus
                            aria-label={t("common.rename")}
                            value={renaming.name}
                            onChange={(e) => setRenaming({ id: g.id, name: e.target.value })}
                            onBlur={() => finishRename(true)}
                            onKeyDown={(e) => {
                              if (e.key === "Enter") finishRename(true);
                              if (e.key === "Escape") finishRename(false);
                            }}
                          />
                        ) : (
                          <span
                            className="templates-group-name"
                            title={t("templates.group.renameHint")}
                            onDoubleClick={() => setRenaming({ id: g.id, name: g.name })}
                          >
                            {g.name}
                          </span>
                        )}
                        <span className="templates-count">{g.items.length}</span>
                        <span className="templates-row-buttons">
                          <button type="button" disabled={i === 0} title={t("templates.action.moveUp")}
                            onClick={(e) => (e.stopPropagation(), void invoke("templates_move_group", { groupId: g.id, dir: -1 }).catch(() => {}))}>
                            ↑
                          </button>
                          <button type="button" disabled={i === section.length - 1} title={t("templates.action.moveDown")}
                            onClick={(e) => (e.stopPropagation(), void invoke("templates_move_group", { groupId: g.id, dir: 1 }).catch(() => {}))}>
                            ↓
                          </button>
                          <button type="button" title={t("common.rename")} onClick={(e) => (e.stopPropagation(), setRenaming({ id: g.id, name: g.name }))}>
                            <Icon name="pencil" size={14} />
                          </button>
                          <button
                            type="button"
                            title={t(k === "prompt" ? "templates.group.deleteBox" : "templates.group.deleteGroup")}
                            onClick={(e) => (e.stopPropagation(), void deleteGroup(g))}
                          >
                            <Icon name="trash" size={14} />
                          </button>
                        </span>
                      </li>
                    ))}
                  </ul>
                )}
              </section>
            );
          })}
        </aside>
        <section className="templates-items">
          <div className="templates-head">
            <h3>{headTitle}</h3>
            {status && <span className="templates-status">{status}</span>}
            <span className="templates-head-actions">
              <button type="button" title={t("templates.io.exportTitle")} onClick={() => void exportAll()}>
                {t("templates.io.export")}
              </button>
              <button type="button" title={t("templates.io.importTitle")} onClick={() => void importFile()}>
                {t("templates.io.import")}
              </button>
              {kind === "vault" && vault === "ready" && outsideSecrets > 0 && !orderView && (
                <button type="button" title={t("templates.collect.title")} onClick={collect}>
                  {t("templates.collect.button", { count: outsideSecrets })}
                </button>
              )}
              {group && !orderView && (kind !== "vault" || vault === "ready") && (
                <button type="button" className="primary" onClick={() => openEditor(null)}>
                  {t(addKey[kind])}
                </button>
              )}
            </span>
          </div>
          {orderView ? (
            <PopupOrderView groups={groups} tab={orderTab} onTab={setOrderTab} onGroups={setGroups} />
          ) : !group ? (
            <p className="muted templates-empty">{t("templates.empty.noGroup")}</p>
          ) : locked ? (
            <div className="templates-locked">
              <div className="templates-locked-icon"><Icon name="lock" size={36} /></div>
              <p className="templates-locked-title">{t("templates.vault.lockedTitle")}</p>
              <p className="muted">
                {t("templates.vault.lockedBody")}
                {group.items.length > 0 && t("templates.vault.lockedCount", { count: group.items.length })}
              </p>
              <button type="button" className="primary" onClick={() => setDialog({ mode: vault === "setup" ? "setup" : "unlock", then: null })}>
                {t(vault === "setup" ? "templates.vault.setMaster" : "templates.vault.unlockNow")}
              </button>
            </div>
          ) : (
            <>
              {editor && (
                <div className="templates-item-editor" onPaste={() => (lastPaste.current = Date.now())}>
                  <input
                    className="templates-title-input"
                    placeholder={t("templates.editor.titlePlaceholder")}
                    aria-label={t("templates.editor.titlePlaceholder")}
                    value={editor.title}
                    autoFocus
                    onChange={(e) => setEditor({ ...editor, title: e.target.value })}
                    onKeyDown={(e) => onEditorKey(e, false)}
                  />
                  {editor.secret ? (
                    <div className="templates-secret-field">
                      <input
                        type={editor.shown ? "text" : "password"}
                        autoComplete="off"
                        aria-label={t("templates.editor.secretPlaceholderNew")}
                        placeholder={t(
                          editor.storedSecret ? "templates.editor.secretPlaceholderKeep" : "templates.editor.secretPlaceholderNew",
                        )}
                        value={editor.value}
                        onChange={(e) => setEditor({ ...editor, value: e.target.value })}
                        onKeyDown={(e) => onEditorKey(e, true)}
                      />
                      <button type="button" title={t("templates.common.toggleVisibility")} onClick={() => setEditor({ ...editor, shown: !editor.shown })}>
                        <Icon name={editor.shown ? "eyeOff" : "eye"} size={16} />
                      </button>
                    </div>
                  ) : (
                    <textarea
                      aria-label={t(kind === "prompt" ? "templates.editor.promptPlaceholder" : "templates.editor.textPlaceholder")}
                      placeholder={t(kind === "prompt" ? "templates.editor.promptPlaceholder" : "templates.editor.textPlaceholder")}
                      value={editor.value}
                      rows={kind === "prompt" ? 8 : 3}
                      onChange={(e) => setEditor({ ...editor, value: e.target.value })}
                      onKeyDown={(e) => onEditorKey(e, false)}
                    />
                  )}
                  {kind === "text" && (
                    <label className="templates-secret-check" title={t("templates.editor.secretTitle")}>
                      <input
                        type="checkbox"
                        checked={editor.secret}
                        onChange={(e) =>
                          setEditor({ ...editor, secret: e.target.checked, value: e.target.checked && editor.storedSecret ? "" : editor.value })
                        }
                      />
                      {t("templates.editor.secretLabel")}
                    </label>
                  )}
                  <div className="templates-editor-foot">
                    <span className="muted">{t(editor.secret ? "templates.editor.hintSecret" : "templates.editor.hintText")}</span>
                    {kind === "prompt" && (
                      <span className="muted">{t("templates.editor.charCount", { count: editor.value.length.toLocaleString() })}</span>
                    )}
                    <button type="button" onClick={() => setEditor(null)}>
                      {t("common.cancel")}
                    </button>
                    <button
                      type="button"
                      className="primary"
                      disabled={editor.value.trim() === "" && !keepCase(editor)}
                      onClick={() => void submit()}
                    >
                      {t(editor.itemId === null ? "common.add" : "common.save")}
                    </button>
                  </div>
                </div>
              )}
              {group.items.length === 0 ? (
                <p className="muted templates-empty">{t(`templates.empty.${kind}`)}</p>
              ) : (
                <ul className="templates-item-list" ref={list}>
                  {group.items.map((item, i) => {
                    const editing = editor?.itemId === item.id;
                    const text = item.secret
                      ? t("templates.item.secretMasked")
                      : kind === "prompt"
                        ? item.text.trim().split("\n").slice(0, 2).join("\n")
                        : collapse(item.text);
                    return (
                      <li
                        key={item.id}
                        data-row
                        className={`templates-item${editing ? " editing" : ""}${drag.from === i ? " dragging" : ""}${drag.drop === i ? " drop-before" : ""}${
                          drag.drop === group.items.length && i === group.items.length - 1 ? " drop-after" : ""
                        }`}
                        onClick={() => openEditor(item)}
                      >
                        <span className="drag-handle" title={t("templates.item.drag")} onMouseDown={(e) => drag.start(e, i)}>
                          ⋮⋮
                        </span>
                        <span className="templates-item-body">
                          {(item.title || editing) && (
                            <span className="templates-item-title">
                              {item.secret && <span title={t("templates.item.secretTitle")}><Icon name="lock" size={12} /> </span>}
                              {item.title}
                              {editing && <span className="templates-badge">{t("templates.item.editing")}</span>}
                            </span>
                          )}
                          <span className={`templates-item-text${kind === "prompt" ? " prompt" : ""}`}>{text}</span>
                        </span>
                        <span className="templates-row-buttons">
                          {copied === item.id && <span className="templates-copied">{t("templates.item.copied")}</span>}
                          <button type="button" disabled={i === 0} title={t("templates.action.moveUp")}
                            onClick={(e) => (e.stopPropagation(), void invoke("templates_move_item", { groupId: group.id, itemId: item.id, dir: -1 }).catch(() => {}))}>
                            ↑
                          </button>
                          <button type="button" disabled={i === group.items.length - 1} title={t("templates.action.moveDown")}
                            onClick={(e) => (e.stopPropagation(), void invoke("templates_move_item", { groupId: group.id, itemId: item.id, dir: 1 }).catch(() => {}))}>
                            ↓
                          </button>
                          <button type="button" title={t("common.copy")} onClick={(e) => (e.stopPropagation(), copy(item))}>
                            <Icon name="copy" size={14} />
                          </button>
                          <button type="button" title={t("common.edit")} onClick={(e) => (e.stopPropagation(), openEditor(item))}>
                            <Icon name="pencil" size={14} />
                          </button>
                          <button type="button" title={t("common.delete")} onClick={(e) => (e.stopPropagation(), void deleteItem(item))}>
                            <Icon name="trash" size={14} />
                          </button>
                        </span>
                      </li>
                    );
                  })}
                </ul>
              )}
            </>
          )}
        </section>
      </div>
      {dialog && <VaultDialog mode={dialog.mode} onDone={afterVaultDialog} onCancel={() => setDialog(null)} />}
      {pin && (
        <PinDialog
          mode="verify"
          onDone={() => {
            const then = pin.then;
            setPin(null);
            then?.();
          }}
          onCancel={() => setPin(null)}
        />
      )}
    </div>
  );
}
