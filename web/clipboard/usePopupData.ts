import { useCallback, useEffect, useRef, useState } from "react";
import { invoke } from "../shell/bridge";
import type { ClipItem, ClipSeqStatus, TemplateGroup } from "../shell/commands";
import { SEQ_OFF } from "./seqPaste";
import { keepClipThumbnailsOf } from "./thumbnails";

/**
 * What the popup shows, as the back end has it: the history, the snippet
 * and vault groups, the sequence paste's queue, and the two settings the
 * popup follows (the vault tab shown; whether a pick pastes or only copies).
 */
export function usePopupData() {
  const [items, setItems] = useState<ClipItem[]>([]);
  const [groups, setGroups] = useState<TemplateGroup[]>([]);
  const [showVault, setShowVault] = useState(false);
  const [seq, setSeq] = useState<ClipSeqStatus>(SEQ_OFF);
  const pasteAuto = useRef(true);

  // A picture the history no longer holds lets its thumbnail go.
  useEffect(() => keepClipThumbnailsOf(items), [items]);

  const reload = useCallback(() => {
    invoke("clipboard_history_preview").then(setItems, () => {});
    invoke("templates_get").then(setGroups, () => {});
    invoke("clip_seq_status").then(setSeq, () => {});
    invoke("get_settings").then(
      (s) => {
        if (typeof s?.show_vault_in_clip_popup === "boolean") setShowVault(s.show_vault_in_clip_popup);
        if (typeof s?.clipboard_paste_auto === "boolean") pasteAuto.current = s.clipboard_paste_auto;
      },
      () => {},
    );
  }, []);
  return { items, groups, showVault, seq, setSeq, pasteAuto, reload };
}
