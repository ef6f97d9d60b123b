// The bulk rename view: a rule of seven modes, the old and new names side by
// side, collisions refusing the run, one batch sent to the renamer and its
// undo. Over the save folder (folder mode) or the workspace board.
import { useCallback, useEffect, useMemo, useRef, useState } from "react";
import { invoke, listen } from "../../shell/bridge";
import type { FolderFileEntry, RenamePair } from "../../shell/commands";
import { errorText } from "../../shell/errorText";
import { useT, type TranslationKey } from "../../shell/i18n";
import { prefs } from "../../shell/prefs";
import type { SubfolderViewProps } from "../../shell/viewProps";
import { siblingPath } from "../selection";
import {
  CONV_KINDS,
  normalizeRule,
  preview,
  regexBroken,
  RENAME_MODES,
  rowFromPath,
  TRIM_KINDS,
  type RenameRule,
} from "./nameBuilder";
import { previewPlace, previewSide } from "./preview";
import { reorder, toggleRange } from "./rows";
import "../library.css";

export type RenameSource =
  | { kind: "folder"; subfolder: string | null }
  | {
      kind: "board";
      paths: readonly string[];
      initialSelection: readonly string[] | null;
      onRenamed(pairs: [string, string][]): void;
      onSelection(paths: string[]): void;
    };

function readRule(): RenameRule {
  try {
    return normalizeRule(prefs.renameSettings.read() as Record<string, unknown>);
  } catch {
    return normalizeRule({});
  }
}

/** The main window's Rename view: the folder mode over the picked sub-folder. */
export function RenameFolderView(props: SubfolderViewProps) {
  return <RenameView source={{ kind: "folder", subfolder: props.subfolder }} />;
}

export function RenameView({ source }: { source: RenameSource }) {
  const t = useT();
  const [rule, setRuleState] = useState(readRule);
  const [rows, setRows] = useState<FolderFileEntry[]>([]);
  const [checked, setChecked] = useState<Set<string>>(new Set());
  const [anchor, setAnchor] = useState<number | null>(null);
  const [cursor, setCursor] = useState<number | null>(null);
  const [reordered, setReordered] = useState(false);
  const [undoable, setUndoable] = useState(false);
  const [running, setRunning] = useState(false);
  const [message, setMessage] = useState("");
  const [generation, setGeneration] = useState(0);
  const [drag, setDrag] = useState<{ from: number; over: number | null; below: boolean } | null>(null);
  const [hover, setHover] = useState<{ row: FolderFileEntry; rect: DOMRect } | null>(null);
  const previews = useRef(new Map<string, string>());
  const loaded = useRef(false);
  const lastPairs = useRef<[string, string][]>([]);
  const latest = useRef({ rows, checked, reordered });
  latest.current = { rows, checked, reordered };
  const board = source.kind === "board" ? source : null;
  const subfolder = source.kind === "folder" ? source.subfolder : null;
  const boardKey = board ? board.paths.join("\n") : null;

  const setRule = (patch: Partial<RenameRule>) =>
    setRuleState((old) => {
      const next = { ...old, ...patch };
      try {
        prefs.renameSettings.write(next);
      } catch {
        // A full storage only forgets the rule.
      }
      return next;
    });

  const take = useCallback((fresh: FolderFileEntry[], first: boolean, initial: readonly string[] | null) => {
    const { rows: old, checked: oldChecked, reordered: keepOrder } = latest.current;
    let next = fresh;
    if (!first && keepOrder && old.length > 0) {
      const byPath = new Map(fresh.map((r) => [r.path, r]));
      const kept = old.filter((r) => byPath.has(r.path)).map((r) => byPath.get(r.path)!);
      const known = new Set(kept.map((r) => r.path));
      next = [...kept, ...fresh.filter((r) => !known.has(r.path))];
    }
    if (first) {
      const start = initial && initial.length > 0 ? next.filter((r) => initial.includes(r.path)) : next;
      setChecked(new Set((start.length > 0 ? start : next).map((r) => r.path)));
      setReordered(false);
    } else setChecked(new Set(next.map((r) => r.path).filter((p) => oldChecked.has(p))));
    setRows(next);
  }, []);

  const load = useCallback(
    async (why: "first" | "later" | "reload") => {
      const first = why === "first" || !loaded.current;
      if (board) {
        const list = board.paths.map(rowFromPath);
        take(list, first, board.initialSelection);
        loaded.current = true;
        setMessage(list.length === 0 ? t("rename.msg.noBoardImages") : "");
        return;
      }
      try {
        const list = await invoke("list_folder_files", { subdir: subfolder });
        take(list, first, null);
        loaded.current = true;
        if (list.length === 0) setMessage(t("rename.msg.noFiles"));
        else if (why === "reload") {
          const text = t("rename.msg.reloadedCount", { note: t("rename.msg.reloaded"), count: list.length });
          setMessage(text);
          setTimeout(() => setMessage((m) => (m === text ? "" : m)), 1500);
        } else if (first) setMessage("");
      } catch (e) {
        setMessage(t("rename.msg.loadFailed", { error: errorText(e) }));
      }
    },
    // The board's paths enter through `boardKey`.
    // eslint-disable-next-line react-hooks/exhaustive-deps
    [boardKey, subfolder, take, t],
  );

  useEffect(() => {
    loaded.current = false;
    void load("first");
    invoke("has_rename_undo")
      .then(setUndoable)
      .catch(() => {});
  }, [boardKey, subfolder]); // eslint-disable-line react-hooks/exhaustive-deps

  useEffect(() => {
    if (board) return;
    return listen("library-changed", () => void load("later"));
  }, [board, load]);

  const now = Date.now();
  const view = useMemo(() => preview(rows, checked, rule, now), [rows, checked, rule, now]);
  const broken = regexBroken(rule);
  const canApply = !running && view.changes > 0 && !view.collision && !broken;

  const applyPairs = (pairs: [string, string][]) => {
    const map = new Map(pairs);
    setRows((old) =>
      old.map((r) => {
        const to = map.get(r.path);
        if (to === undefined) return r;
        return { ...rowFromPath(to), size_bytes: r.size_bytes, modified_unix_ms: r.modified_unix_ms, is_image: r.is_image };
      }),
    );
    setChecked((old) => new Set([...old].map((p) => map.get(p) ?? p)));
    board?.onRenamed(pairs);
    setGeneration((g) => g + 1);
  };

  const resultText = (key: TranslationKey, renamed: number, errors: string[]) => {
    if (errors.length > 0) console.warn("[rename]", errors);
    return t(key, { count: renamed }) + (errors.length > 0 ? t("rename.msg.someFailed", { count: errors.length }) : "");
  };

  const apply = async () => {
    if (!canApply) return;
    const items: RenamePair[] = [];
    rows.forEach((row, i) => {
      const r = view.rows[i];
      if (r.checked && r.change) items.push({ from: row.path, to: r.newName });
    });
    setRunning(true);
    setMessage("");
    try {
      const result = await invoke(board ? "rename_files_inplace" : "rename_files", { items });
      setMessage(resultText("rename.msg.renamed", result.renamed, result.errors));
      if (result.renamed > 0) setUndoable(true);
      const pairs: [string, string][] = items.map((it) => [it.from, siblingPath(it.from, it.to)]);
      lastPairs.current = pairs;
      applyPairs(pairs);
      if (!board) void load("later");
    } catch (e) {
      setMessage(t("rename.msg.failed", { error: errorText(e) }));
    } finally {
      setRunning(false);
    }
  };

  const undo = async () => {
    setRunning(true);
    try {
      const result = await invoke("undo_last_rename");
      setMessage(resultText("rename.msg.undone", result.renamed, result.errors));
      setUndoable(false);
      applyPairs(lastPairs.current.map(([from, to]) => [to, from]));
      lastPairs.current = [];
      if (!board) void load("later");
    } catch (e) {
      setMessage(t("rename.msg.undoFailed", { error: errorText(e) }));
    } finally {
      setRunning(false);
    }
  };

  // Ctrl+S, or Enter on a text field, no element or a row, runs the batch.
  const applyRef = useRef(apply);
  applyRef.current = apply;
  useEffect(() => {
    const onKey = (event: KeyboardEvent) => {
      const ctrl = event.ctrlKey || event.metaKey;
      const target = document.activeElement as HTMLElement | null;
      const textLike =
        target instanceof HTMLInputElement &&
        !["checkbox", "radio", "button", "range", "file", "color"].includes(target.type);
      const onRow = target?.tagName === "TR";
      const nothing = !target || target === document.body;
      if (ctrl && !event.altKey && event.key.toLowerCase() === "s") {
        event.preventDefault();
        void applyRef.current();
      } else if (
        event.key === "Enter" &&
        !ctrl &&
        !event.altKey &&
        !event.shiftKey &&
        !event.isComposing &&
        (textLike || onRow || nothing)
      ) {
        event.preventDefault();
        void applyRef.current();
      }
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, []);

  const report = (next: Set<string>) => {
    setChecked(next);
    board?.onSelection([...next]);
  };
  const allChecked = rows.length > 0 && rows.every((r) => checked.has(r.path));
  const toggleAll = () => report(allChecked ? new Set() : new Set(rows.map((r) => r.path)));

  const clickRow = (index: number, shift: boolean) => {
    report(toggleRange(rows.map((r) => r.path), checked, anchor, index, shift));
    if (!shift || anchor === null) setAnchor(index);
    setCursor(index);
  };

  const rowKey = (event: React.KeyboardEvent, index: number) => {
    if (event.ctrlKey || event.altKey || event.metaKey) return;
    if (event.key === "ArrowDown" || event.key === "ArrowUp") {
      event.preventDefault();
      const step = event.key === "ArrowDown" ? 1 : -1;
      const from = cursor ?? index;
      const next = cursor === null ? (step > 0 ? 0 : rows.length - 1) : Math.min(rows.length - 1, Math.max(0, from + step));
      setCursor(next);
      if (event.shiftKey) {
        const a = anchor ?? from;
        const [lo, hi] = a <= next ? [a, next] : [next, a];
        const add = new Set(checked);
        for (let i = lo; i <= hi; i++) add.add(rows[i].path);
        report(add);
      }
      (event.currentTarget.parentElement?.children[next] as HTMLElement | undefined)?.focus();
    } else if (event.key === " ") {
      event.preventDefault();
      clickRow(cursor ?? index, false);
    }
  };

  // Dragging a row by its grip.
  useEffect(() => {
    if (!drag) return;
    document.body.classList.add("rename-grabbing");
    const up = () => {
      setDrag((d) => {
        if (d && d.over !== null) {
          const target = d.below ? d.over + 1 : d.over;
          setRows((old) => reorder(old, d.from, target));
          setReordered(true);
        }
        return null;
      });
    };
    window.addEventListener("pointerup", up);
    return () => {
      document.body.classList.remove("rename-grabbing");
      window.removeEventListener("pointerup", up);
    };
  }, [drag !== null]); // eslint-disable-line react-hooks/exhaustive-deps

  const example = view.rows.findIndex((r, i) => r.newName !== rows[i].file_name);
  const exampleIndex = example >= 0 ? example : 0;

  return (
    <div className="rename-view">
      <div className="rename-head">
        <h2>{t("rename.head.title")}</h2>
        <span>{t(board ? "rename.head.scopeBoard" : "rename.head.scope")}</span>
      </div>
      <div className="rename-chips" role="group">
        {RENAME_MODES.map((mode) => (
          <button key={mode} type="button" aria-pressed={rule.mode === mode} onClick={() => setRule({ mode })}>
            {t(`rename.mode.${mode}` as TranslationKey)}
          </button>
        ))}
      </div>
      <div className="rename-desc">{t(`rename.desc.${rule.mode}` as TranslationKey, { num: "{n}", orig: "{name}" })}</div>
      {rows.length > 0 && (
        <div className="rename-example">
          {t("rename.example.label")} {rows[exampleIndex].file_name} →{" "}
          {example >= 0 ? view.rows[exampleIndex].newName : t("rename.example.unchanged")}
        </div>
      )}
      <RuleInputs rule={rule} setRule={setRule} broken={broken} />
      <div className="rename-actions">
        <button type="button" onClick={() => {
          setReordered(false);
          latest.current.reordered = false;
          void load("reload");
        }}>
          {t("rename.action.reload")}
        </button>
        <button type="button" onClick={toggleAll}>
          {allChecked ? t("rename.action.deselectAll") : t("common.selectAll")}
        </button>
        <span className="rename-message" data-testid="rename-counts">
          {t("rename.action.counts", { sel: checked.size, total: rows.length, changed: view.changes })}
        </span>
        {view.collision && <span className="rename-warn">{t("rename.action.dupWarn")}</span>}
        {message !== "" && <span className="rename-message" role="status">{message}</span>}
        <button type="button" disabled={running || !undoable} title={t("rename.action.undoTitle")} onClick={() => void undo()}>
          ↶
        </button>
        <button type="button" className="primary" disabled={!canApply} title={t("rename.action.applyKeys")} onClick={() => void apply()}>
          {t("rename.action.apply")}
        </button>
        {running && <RenameProgress />}
      </div>
      <table className="rename-table">
        <thead>
          <tr>
            <th title={t("rename.table.dragHint")}>⠿</th>
            <th />
            <th>
              <input type="checkbox" checked={allChecked} onChange={toggleAll} />
            </th>
            <th>{t("rename.table.before")}</th>
            <th>{t("rename.table.after")}</th>
          </tr>
        </thead>
        <tbody>
          {rows.length === 0 && (
            <tr>
              <td colSpan={5}>{t("rename.msg.noFiles")}</td>
            </tr>
          )}
          {rows.map((row, i) => {
            const r = view.rows[i];
            const dropLine =
              drag && drag.over === i && drag.from !== i && !(drag.below ? drag.from === i + 1 : drag.from === i - 1)
                ? drag.below
                  ? "drop-below"
                  : "drop-above"
                : "";
            return (
              <tr
                key={row.path}
                tabIndex={cursor === i || (cursor === null && i === 0) ? 0 : -1}
                className={[r.checked ? "checked" : "", drag?.from === i ? "dragging" : "", dropLine].join(" ")}
                onClick={(e) => clickRow(i, e.shiftKey)}
                onKeyDown={(e) => rowKey(e, i)}
                onPointerMove={(e) => {
                  if (!drag) return;
                  const rect = e.currentTarget.getBoundingClientRect();
                  const below = e.clientY > rect.top + rect.height / 2;
                  if (drag.over !== i || drag.below !== below) setDrag({ ...drag, over: i, below });
                }}
              >
                <td
                  className="rename-grip"
                  title={t("rename.table.gripTitle")}
                  onPointerDown={(e) => {
                    e.preventDefault();
                    setDrag({ from: i, over: null, below: false });
                  }}
                  onClick={(e) => e.stopPropagation()}
                >
                  ⠿
                </td>
                <td
                  onPointerEnter={(e) => {
                    if (!drag && row.is_image) setHover({ row, rect: e.currentTarget.getBoundingClientRect() });
                  }}
                  onPointerLeave={() => setHover(null)}
                >
                  <RowThumb row={row} generation={generation} />
                </td>
                <td>
                  <input type="checkbox" checked={r.checked} onChange={() => {}} tabIndex={-1} />
                </td>
                <td>{row.file_name}</td>
                <td
                  className={[
                    "rename-after",
                    r.change ? (r.checked ? "change" : "pending") : "",
                    r.collides ? "collides" : "",
                  ].join(" ")}
                >
                  {r.change
                    ? r.checked
                      ? r.newName
                      : t("rename.table.checkToApply", { name: r.newName })
                    : t("rename.table.unchanged", { name: row.file_name })}
                </td>
              </tr>
            );
          })}
        </tbody>
      </table>
      {hover && !drag && <HoverPreview row={hover.row} rect={hover.rect} generation={generation} cache={previews.current} />}
    </div>
  );
}

function HoverPreview(props: { row: FolderFileEntry; rect: DOMRect; generation: number; cache: Map<string, string> }) {
  const { row, cache } = props;
  const key = `${row.path}\n${row.modified_unix_ms}\n${row.size_bytes}\n${props.generation}`;
  const [url, setUrl] = useState(() => cache.get(key) ?? null);
  useEffect(() => {
    if (cache.has(key)) return setUrl(cache.get(key)!);
    let live = true;
    invoke("get_thumbnail", { path: row.path, maxSize: 720 })
      .then((u) => {
        cache.set(key, u);
        if (live) setUrl(u);
      })
      .catch(() => {});
    return () => {
      live = false;
    };
  }, [key, cache, row.path]);
  const side = previewSide(window.innerHeight);
  const place = previewPlace(props.rect, side, window.innerWidth, window.innerHeight);
  return (
    <div className="rename-hover-preview" style={{ left: place.left, top: place.top, width: side, height: side }}>
      {url && <img src={url} alt="" />}
    </div>
  );
}

function RenameProgress() {
  const t = useT();
  const [progress, setProgress] = useState<{ done: number; total: number; phase: string } | null>(null);
  // The renamer reports through the back end's batch-progress events, of kind "rename".
  useEffect(
    () =>
      listen("batch-progress", (event) => {
        if (event?.kind === "rename") setProgress({ done: event.done ?? 0, total: event.total ?? 0, phase: event.phase ?? "" });
      }),
    [],
  );
  const label = t("rename.progress.label");
  const text =
    !progress || progress.phase === "encode" || progress.total === 0
      ? t("misc.progress.indeterminate", { label })
      : t("misc.progress.count", {
          label,
          done: progress.done,
          total: progress.total,
          pct: Math.round((progress.done / progress.total) * 100),
        });
  return <span className="rename-progress">{text}</span>;
}

function RowThumb({ row, generation }: { row: FolderFileEntry; generation: number }) {
  const [url, setUrl] = useState<string | null>(null);
  useEffect(() => {
    if (!row.is_image) return;
    let live = true;
    invoke("get_thumbnail", { path: row.path, maxSize: 96 })
      .then((u) => live && setUrl(u))
      .catch(() => {});
    return () => {
      live = false;
    };
  }, [row.path, row.is_image, row.modified_unix_ms, row.size_bytes, generation]);
  if (row.is_image && url) return <div className="rename-thumb"><img src={url} alt="" /></div>;
  return <div className="rename-thumb">{row.ext === "" ? "—" : row.ext.toUpperCase().slice(0, 4)}</div>;
}

function RuleInputs({ rule, setRule, broken }: { rule: RenameRule; setRule(p: Partial<RenameRule>): void; broken: boolean }) {
  const t = useT();
  const text = (label: TranslationKey, value: string, set: (v: string) => void, placeholder?: string) => (
    <label>
      {t(label)}
      <input type="text" value={value} placeholder={placeholder} onChange={(e) => set(e.target.value)} />
    </label>
  );
  const number = (label: TranslationKey, value: number, set: (v: number) => void) => (
    <label>
      {t(label)}
      <input type="number" value={value} onChange={(e) => set(Number(e.target.value))} />
    </label>
  );
  const choice = <C extends string>(value: string, choices: readonly C[], labelOf: (c: C) => TranslationKey, set: (v: C) => void) => (
    <select value={value} onChange={(e) => set(e.target.value as C)}>
      {choices.map((c) => (
        <option key={c} value={c}>
          {t(labelOf(c))}
        </option>
      ))}
    </select>
  );
  const wholeAtLeast = (v: number, min: number) => (Number.isFinite(v) ? Math.max(min, Math.floor(v)) : min);
  switch (rule.mode) {
    case "seq":
      return (
        <div className="rename-inputs">
          {text("rename.seq.template", rule.seqTemplate, (v) => setRule({ seqTemplate: v }), t("rename.seq.placeholder", { example: "Shot_{n} / {name}_{n}" }))}
          <button type="button" title={t("rename.seq.addNumberTitle")} onClick={() => setRule({ seqTemplate: rule.seqTemplate + "{n}" })}>
            {t("rename.seq.addNumber")}
          </button>
          <button type="button" title={t("rename.seq.addNameTitle")} onClick={() => setRule({ seqTemplate: rule.seqTemplate + "{name}" })}>
            {t("rename.seq.addName")}
          </button>
          {number("rename.seq.start", rule.seqStart, (v) => setRule({ seqStart: wholeAtLeast(v, 0) }))}
          {number("rename.seq.digits", rule.seqDigits, (v) => setRule({ seqDigits: Math.min(8, wholeAtLeast(v, 1)) }))}
        </div>
      );
    case "replace":
      return (
        <div className="rename-inputs">
          {text("rename.replace.find", rule.findText, (v) => setRule({ findText: v }), t("rename.replace.findPlaceholder"))}
          {text(
            "rename.replace.to",
            rule.replaceText,
            (v) => setRule({ replaceText: v }),
            t(rule.useRegex ? "rename.replace.toPlaceholderRegex" : "rename.replace.toPlaceholder"),
          )}
          <label>
            <input type="checkbox" checked={rule.useRegex} onChange={(e) => setRule({ useRegex: e.target.checked })} />
            {t("rename.replace.regex")}
          </label>
          {broken && <span className="rename-error">{t("rename.replace.regexError")}</span>}
        </div>
      );
    case "affix":
      return (
        <div className="rename-inputs">
          {text("rename.affix.prefix", rule.prefix, (v) => setRule({ prefix: v }), t("rename.affix.prefixPlaceholder"))}
          {text("rename.affix.suffix", rule.suffix, (v) => setRule({ suffix: v }), t("rename.affix.suffixPlaceholder"))}
        </div>
      );
    case "date":
      return (
        <div className="rename-inputs">
          {text("rename.date.format", rule.dateFmt, (v) => setRule({ dateFmt: v }), "YYYY-MM-DD")}
          {choice(rule.datePos, ["prefix", "suffix"] as const, (c) => `rename.date.${c}`, (v) => setRule({ datePos: v }))}
          <span className="rename-desc">{t("rename.date.hint", { tokens: "YYYY/MM/DD/HH/mm/ss" })}</span>
        </div>
      );
    case "convert":
      return (
        <div className="rename-inputs">
          <label>
            {t("rename.convert.label")}
            {choice(rule.convKind, CONV_KINDS, (c) => `rename.convert.${c}`, (v) => setRule({ convKind: v }))}
          </label>
          <span className="rename-desc">{t("rename.convert.hint")}</span>
        </div>
      );
    case "trim": {
      const range = rule.trimKind === "rangeDelete" || rule.trimKind === "rangeKeep";
      return (
        <div className="rename-inputs">
          {choice(rule.trimKind, TRIM_KINDS, (c) => `rename.trim.${c}`, (v) => setRule({ trimKind: v }))}
          {number(range ? "rename.trim.start" : "rename.trim.count", rule.trimN, (v) => setRule({ trimN: wholeAtLeast(v, 0) }))}
          {range && number("rename.trim.length", rule.trimM, (v) => setRule({ trimM: wholeAtLeast(v, 0) }))}
          <span className="rename-desc">{t("rename.trim.hint")}</span>
        </div>
      );
    }
    case "ext":
      return (
        <div className="rename-inputs">
          {choice(rule.extKind, ["set", "lower"] as const, (c) => `rename.ext.${c}`, (v) => setRule({ extKind: v }))}
          {rule.extKind === "set" &&
            text("rename.ext.newLabel", rule.extInput, (v) => setRule({ extInput: v }), t("rename.ext.placeholder"))}
          <span className="rename-warn">{t("rename.ext.warn")}</span>
        </div>
      );
    default:
      return null;
  }
}
