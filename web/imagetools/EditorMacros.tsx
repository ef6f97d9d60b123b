// The editor's macro menu, its Home panel section and the shortcut dialog,
// over one hook that keeps the list, the user's order and the shortcuts.
import { useCallback, useEffect, useMemo, useRef, useState } from "react";
import { invoke, listen } from "../shell/bridge";
import type { MacroSummary } from "../shell/commands";
import { useT } from "../shell/i18n";
import { readEditorDefaults, writeEditorDefaults } from "../shell/prefs";
import { deleteMacro, loadShortcuts, renameMacro, replayMacro, saveCurrentEdits, type MacroEditorHost } from "./macroActions";
import {
  assignShortcut,
  buildAccel,
  createReplayGuard,
  displayOrder,
  dropTarget,
  isTypingField,
  macroForAccel,
  reorderedIds,
  splitAccel,
  type AccelParts,
} from "./macros";
import { followPointer } from "./pointerDrag";

export type EditorMacros = {
  list: MacroSummary[];
  shortcuts: Record<string, string>;
  save(): Promise<void>;
  apply(id: string): void;
  rename(m: MacroSummary): void;
  remove(m: MacroSummary): void;
  reorder(from: number, to: number): void;
  setShortcut(id: string, accel: string | null): void;
};

const readOrder = () => {
  const order = readEditorDefaults().macroOrder;
  return Array.isArray(order) ? order.filter((id): id is string => typeof id === "string") : [];
};

export function useEditorMacros(host: MacroEditorHost, onMenuClose: () => void): EditorMacros {
  const t = useT();
  const [raw, setRaw] = useState<MacroSummary[]>([]);
  const [order, setOrder] = useState<string[]>(readOrder);
  const [shortcuts, setShortcuts] = useState<Record<string, string>>({});
  const accept = useMemo(() => createReplayGuard(), []);
  const reload = useCallback(() => void invoke("macro_list").then(setRaw, () => {}), []);
  const list = useMemo(() => displayOrder(raw, order), [raw, order]);

  useEffect(() => {
    reload();
    void loadShortcuts().then(setShortcuts);
  }, [reload]);

  const apply = useCallback(
    (id: string) => {
      if (!accept(id, Date.now())) return;
      onMenuClose();
      void replayMacro(host, id, t, Date.now);
    },
    [accept, host, t, onMenuClose],
  );

  // The accelerators take priority over the page's keys, except while the user types.
  useEffect(() => {
    const send = () => {
      const typing = isTypingField(document.activeElement);
      void invoke("set_inapp_priority_shortcuts", { accels: typing ? [] : Object.values(shortcuts) }).catch(() => {});
    };
    send();
    document.addEventListener("focusin", send);
    document.addEventListener("focusout", send);
    const unlisten = listen("run-inapp-shortcut", (pressed) => {
      const id = typeof pressed === "string" ? macroForAccel(shortcuts, pressed) : null;
      if (id) apply(id);
    });
    return () => {
      document.removeEventListener("focusin", send);
      document.removeEventListener("focusout", send);
      unlisten();
      void invoke("set_inapp_priority_shortcuts", { accels: [] }).catch(() => {});
    };
  }, [shortcuts, apply]);

  const setShortcut = (id: string, accel: string | null) => {
    const next = assignShortcut(shortcuts, id, accel);
    setShortcuts(next);
    void invoke("set_editor_macro_shortcuts", { shortcuts: next }).catch(() => {});
  };

  return {
    list,
    shortcuts,
    save: async () => {
      if (await saveCurrentEdits(host, raw, t, Date.now)) {
        reload();
        onMenuClose();
      }
    },
    apply,
    rename: (m) => void renameMacro(host, m, t).then((ok) => ok && reload()),
    remove: (m) =>
      void deleteMacro(host, m, t).then((ok) => {
        if (!ok) return;
        setShortcut(m.id, null);
        reload();
      }),
    reorder: (from, to) => {
      const next = reorderedIds(list, from, to);
      setOrder(next);
      writeEditorDefaults({ ...readEditorDefaults(), macroOrder: next });
    },
    setShortcut,
  };
}

/** While `active`, Esc runs `close` before anything else on the page sees the key. */
export function useEscapeCloses(active: boolean, close: () => void) {
  const latest = useRef(close);
  latest.current = close;
  useEffect(() => {
    if (!active) return;
    const onKey = (event: KeyboardEvent) => {
      if (event.key !== "Escape") return;
      event.preventDefault();
      event.stopPropagation();
      latest.current();
    };
    window.addEventListener("keydown", onKey, true);
    return () => window.removeEventListener("keydown", onKey, true);
  }, [active]);
}

/** Press, move 5 px, drag to the nearest item; a click that ended a drag does not replay. */
function useDragOrder(count: number, onDrop: (from: number, to: number) => void) {
  const refs = useRef<(HTMLElement | null)[]>([]);
  const dragged = useRef(false);
  const [drag, setDrag] = useState<{ from: number; to: number } | null>(null);
  const onPointerDown = (index: number) => (event: React.PointerEvent) => {
    if (event.button !== 0) return;
    const start = { x: event.clientX, y: event.clientY };
    dragged.current = false;
    let target = index;
    followPointer((e) => {
      if (!dragged.current && Math.abs(e.clientX - start.x) < 5 && Math.abs(e.clientY - start.y) < 5) return;
      dragged.current = true;
      const rects = refs.current.slice(0, count).map((el) => el?.getBoundingClientRect() ?? { left: 0, top: 0, right: 0, bottom: 0 });
      target = dropTarget(rects, e.clientX, e.clientY, target);
      setDrag({ from: index, to: target });
    });
    const end = () => {
      window.removeEventListener("pointerup", end);
      if (dragged.current) onDrop(index, target);
      setDrag(null);
    };
    window.addEventListener("pointerup", end);
  };
  const wasDrag = () => {
    const d = dragged.current;
    dragged.current = false;
    return d;
  };
  return { refs, drag, onPointerDown, wasDrag };
}

export function MacroMenu({ macros, hasAnnotations }: { macros: EditorMacros; hasAnnotations: boolean }) {
  const t = useT();
  const [open, setOpen] = useState(false);
  const [dialogFor, setDialogFor] = useState<MacroSummary | null>(null);
  const button = useRef<HTMLButtonElement>(null);
  const order = useDragOrder(macros.list.length, macros.reorder);
  const rect = button.current?.getBoundingClientRect();
  useEscapeCloses(open && !dialogFor, () => setOpen(false));
  return (
    <>
      <button type="button" ref={button} className={open ? "active" : ""} title={t("editor.macro.menu.title")} onClick={() => setOpen((o) => !o)}>
        {t("editor.macro.menu")} ▾
      </button>
      {open && (
        <div className="it-menu-backdrop" onPointerDown={(e) => e.target === e.currentTarget && setOpen(false)}>
          <div className="it-menu" style={{ left: rect?.left ?? 0, top: (rect?.bottom ?? 0) + 4 }} role="menu">
            <button
              type="button"
              disabled={!hasAnnotations}
              title={hasAnnotations ? t("editor.macro.saveCurrent.title") : t("editor.macro.saveCurrent.emptyTitle")}
              onClick={() => void macros.save()}
            >
              {t("editor.macro.saveCurrent")}
            </button>
            <hr />
            {macros.list.length === 0 && <div className="it-muted">{t("editor.macro.empty")}</div>}
            {macros.list.map((m, i) => {
              const accel = macros.shortcuts[m.id];
              return (
                <div className={`it-menu-row${order.drag?.to === i ? " drop" : ""}`} key={m.id} ref={(el) => void (order.refs.current[i] = el)}>
                  <button
                    type="button"
                    className="it-menu-apply"
                    title={t("editor.macro.apply.title") + t("editor.macro.dragHint")}
                    onPointerDown={order.onPointerDown(i)}
                    onClick={() => !order.wasDrag() && macros.apply(m.id)}
                  >
                    {m.name}
                  </button>
                  <button
                    type="button"
                    title={accel ? t("editor.macro.shortcut.current", { accel }) : t("editor.macro.shortcut.assign.title")}
                    onClick={() => setDialogFor(m)}
                  >
                    {accel ?? t("editor.macro.shortcut.assign")}
                  </button>
                  <button type="button" title={t("common.rename")} onClick={() => macros.rename(m)}>✎</button>
                  <button type="button" title={t("editor.macro.delete.title")} onClick={() => macros.remove(m)}>×</button>
                </div>
              );
            })}
          </div>
        </div>
      )}
      {dialogFor && (
        <ShortcutDialog
          name={dialogFor.name}
          current={macros.shortcuts[dialogFor.id] ?? ""}
          onSave={(accel) => {
            macros.setShortcut(dialogFor.id, accel);
            setDialogFor(null);
          }}
          onClose={() => setDialogFor(null)}
        />
      )}
    </>
  );
}

export function MacroHomeSection({ macros }: { macros: EditorMacros }) {
  const t = useT();
  const order = useDragOrder(macros.list.length, macros.reorder);
  return (
    <section className="it-macro-home">
      <h3>{t("editor.home.macros")}</h3>
      {macros.list.length === 0 && <div className="it-muted">{t("editor.macro.empty")}</div>}
      {macros.list.map((m, i) => (
        <button
          type="button"
          key={m.id}
          ref={(el) => void (order.refs.current[i] = el)}
          title={t("editor.macro.apply.title") + t("editor.macro.dragHint")}
          onPointerDown={order.onPointerDown(i)}
          onClick={() => !order.wasDrag() && macros.apply(m.id)}
        >
          {"▶ " + m.name}
        </button>
      ))}
    </section>
  );
}

const MODIFIER_KEYS = ["Control", "Alt", "Shift", "Meta"];

export function ShortcutDialog(props: { name: string; current: string; onSave(accel: string | null): void; onClose(): void }) {
  const t = useT();
  const [parts, setParts] = useState<AccelParts>(() => splitAccel(props.current));
  const [capturing, setCapturing] = useState(false);
  const captured = useRef(false);
  const latest = useRef({ capturing, onClose: props.onClose });
  latest.current = { capturing, onClose: props.onClose };

  useEffect(() => {
    // Taken before anything else on the page while the dialog is open.
    const onKey = (event: KeyboardEvent) => {
      if (latest.current.capturing) {
        event.preventDefault();
        event.stopPropagation();
        if (captured.current || MODIFIER_KEYS.includes(event.key)) return;
        captured.current = true;
        if (event.key !== "Escape") setParts((p) => ({ ...p, key: [...event.key].length === 1 ? event.key.toUpperCase() : event.key }));
        setCapturing(false);
        return;
      }
      if (event.key === "Escape") {
        event.preventDefault();
        latest.current.onClose();
      } else if (event.key === "Enter") {
        event.preventDefault();
        event.stopPropagation();
      }
    };
    window.addEventListener("keydown", onKey, true);
    return () => window.removeEventListener("keydown", onKey, true);
  }, []);

  const accel = buildAccel(parts);
  const toggle = (k: "ctrl" | "alt" | "shift") => setParts((p) => ({ ...p, [k]: !p[k] }));
  return (
    <div className="it-backdrop" onPointerDown={(e) => e.target === e.currentTarget && props.onClose()}>
      <div className="it-dialog" role="dialog" aria-modal="true" aria-label={t("editor.shortcut.head", { name: props.name })}>
        <h3>{t("editor.shortcut.head", { name: props.name })}</h3>
        <div className="it-row">
          <span>{t("editor.shortcut.modifiers")}</span>
          {(["ctrl", "alt", "shift"] as const).map((k) => (
            <button type="button" key={k} className={parts[k] ? "active" : ""} aria-pressed={parts[k]} onClick={() => toggle(k)}>
              {k === "ctrl" ? "Ctrl" : k === "alt" ? "Alt" : "Shift"}
            </button>
          ))}
        </div>
        <div className="it-row">
          <span>{t("editor.shortcut.mainKey")}</span>
          <kbd>{parts.key || "—"}</kbd>
          <button
            type="button"
            className={capturing ? "active" : ""}
            onClick={() => {
              captured.current = false;
              setCapturing((c) => !c);
            }}
          >
            {capturing ? t("editor.shortcut.capturing") : t("editor.shortcut.setKey")}
          </button>
          {parts.key && !capturing && (
            <button type="button" title={t("editor.shortcut.clearKey.title")} onClick={() => setParts((p) => ({ ...p, key: "" }))}>⌫</button>
          )}
        </div>
        <div className="it-row">
          <span>{t("editor.shortcut.preview")}</span>
          <strong>{accel || t("editor.shortcut.none")}</strong>
        </div>
        <div className="it-dialog-buttons">
          {props.current && <button type="button" onClick={() => props.onSave(null)}>{t("editor.shortcut.unassign")}</button>}
          <button type="button" className="primary" disabled={!parts.key} onClick={() => props.onSave(accel)}>{t("common.save")}</button>
          <button type="button" onClick={props.onClose}>{t("common.cancel")}</button>
        </div>
      </div>
    </div>
  );
}
