// The main window's Deleted view: the images the sync engine keeps after
// another device deleted or replaced them, restored one by one or all at
// once, or deleted for good. What the library deletes goes to the desktop's
// trash instead, which the view says, with the ways back.
import { useEffect, useState } from "react";
import { invoke, listen } from "../shell/bridge";
import type { DeletedFile } from "../shell/commands";
import { errorText } from "../shell/errorText";
import { useT } from "../shell/i18n";
import type { ReloadingViewProps } from "../shell/viewProps";
import { confirmDialog } from "./confirm";
import "./sync.css";

export function DeletedView({ reloadKey }: ReloadingViewProps) {
  const t = useT();
  const [entries, setEntries] = useState<DeletedFile[]>([]);
  const [thumbs, setThumbs] = useState<Record<string, string>>({});
  const [busy, setBusy] = useState(false);
  const [message, setMessage] = useState<string | null>(null);

  const load = () =>
    invoke("list_deleted").then(
      (listed) => {
        setEntries(listed);
        for (const entry of listed)
          invoke("get_thumbnail", { path: entry.path, maxSize: 240 }).then(
            (url) => setThumbs((shown) => ({ ...shown, [entry.path]: url })),
            () => {},
          );
      },
      () => {},
    );
  useEffect(() => {
    void load();
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [reloadKey]);
  useEffect(() => listen("library-changed", () => void load()), []);

  const restore = async (paths: string[]) => {
    if (paths.length === 0) return;
    setBusy(true);
    setMessage(null);
    try {
      const count = await invoke("restore_deleted", { paths });
      setMessage(t("library.deleted.restored", { count }));
      void load();
    } catch (e) {
      setMessage(t("library.deleted.restoreFailed", { error: errorText(e) }));
    }
    setBusy(false);
  };
  const purge = async () => {
    const sure = await confirmDialog(t("library.deleted.purgeConfirm"), {
      title: t("library.deleted.purgeConfirmTitle"),
      okLabel: t("common.delete"),
      cancelLabel: t("common.cancel"),
      destructive: true,
    });
    if (!sure) return;
    setBusy(true);
    setMessage(null);
    try {
      const count = await invoke("purge_deleted");
      setMessage(t("library.deleted.purged", { count }));
      void load();
    } catch (e) {
      setMessage(t("library.deleted.purgeFailed", { error: errorText(e) }));
    }
    setBusy(false);
  };

  return (
    <section className="deleted-view">
      <header className="deleted-head">
        <div>
          <h1>{t("library.deleted.title", { count: entries.length })}</h1>
          <p className="muted">{t("library.deleted.note")}</p>
          <p className="muted">{t("library.deleted.trashNote")}</p>
        </div>
        <div className="sync-actions">
          <button type="button" title={t("library.deleted.reload")} disabled={busy} onClick={() => void load()}>
            {t("library.deleted.reload")}
          </button>
          {entries.length > 0 && (
            <>
              <button type="button" className="primary" disabled={busy} onClick={() => void restore(entries.map((e) => e.path))}>
                {t("library.deleted.restoreAll")}
              </button>
              <button type="button" className="danger" title={t("library.deleted.purgeAllHint")} disabled={busy} onClick={() => void purge()}>
                {t("library.deleted.purgeAll")}
              </button>
            </>
          )}
        </div>
      </header>
      {message && (
        <p className="deleted-message" role="status">
          {message}
        </p>
      )}
      {entries.length === 0 ? (
        <p className="muted">{t("library.deleted.empty")}</p>
      ) : (
        <div className="deleted-grid">
          {entries.map((entry) => (
            <figure className="deleted-card" key={entry.path}>
              <div className="deleted-thumb">{thumbs[entry.path] ? <img src={thumbs[entry.path]} alt={entry.name} /> : null}</div>
              <figcaption title={entry.name}>{entry.name}</figcaption>
              <button type="button" disabled={busy} onClick={() => void restore([entry.path])}>
                {t("library.deleted.restore")}
              </button>
            </figure>
          ))}
        </div>
      )}
    </section>
  );
}
