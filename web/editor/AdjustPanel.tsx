// The adjustment panel: the shared adjustment controls over a live preview
// of a smaller copy of the picture (one call at a time, the newest values sent
// when a call ends), and the apply that adjusts the whole picture.
import { useEffect, useMemo, useRef, useState } from "react";
import { AdjustControls } from "../imagetools/AdjustControls";
import { isNeutralAdjust, neutralAdjust, type AdjustValues } from "../imagetools/adjust";
import { SingleFlight } from "../imagetools/preview";
import { invoke } from "../shell/bridge";
import { useT } from "../shell/i18n";
import type { Picture } from "./history";
import { PanelButtons } from "./PanelParts";
import { smallerPng } from "./raster";

/** The live preview's copy is at most this long on its longer side. */
export const PREVIEW_LONGEST_PX = 1100;

type Props = {
  picture: Picture;
  busy: boolean;
  /** The preview to show over the picture, or null for the picture itself. */
  onPreview(url: string | null): void;
  onApply(values: AdjustValues): void;
  onCancel(): void;
};

export function AdjustPanel({ picture, busy, onPreview, onApply, onCancel }: Props) {
  const t = useT();
  const [value, setValue] = useState<AdjustValues>(neutralAdjust);
  const [copy, setCopy] = useState<string | null>(null);
  const [previewing, setPreviewing] = useState(false);
  const preview = useRef(onPreview);
  preview.current = onPreview;
  const flight = useMemo(
    () =>
      new SingleFlight<string>({
        onResult: (_, url) => preview.current(url),
        onError: () => preview.current(null),
        onBusy: setPreviewing,
      }),
    [],
  );

  useEffect(() => {
    let live = true;
    smallerPng(picture.url, picture.width, picture.height, PREVIEW_LONGEST_PX).then(
      (url) => live && setCopy(url),
      () => live && setCopy(picture.url),
    );
    return () => {
      live = false;
    };
  }, [picture]);

  useEffect(() => () => {
    flight.close();
    preview.current(null);
  }, [flight]);

  useEffect(() => {
    if (!copy) return;
    if (isNeutralAdjust(value)) {
      flight.reset();
      preview.current(null);
      return;
    }
    flight.submit(JSON.stringify(value), () => invoke("adjust_image", { base64Png: copy, params: value }));
  }, [copy, value, flight]);

  const neutral = isNeutralAdjust(value);
  return (
    <section className="ed-panel-section">
      <h3>{t("editor.adjust.title")}</h3>
      <AdjustControls value={value} onChange={setValue} />
      {previewing && <p className="ed-busy">{t("editor.adjust.previewing")}</p>}
      <PanelButtons
        applyLabel={t("common.apply")}
        applyDisabled={neutral || busy}
        onApply={() => {
          onApply(value);
          setValue(neutralAdjust);
        }}
        onCancel={onCancel}
      >
        <button type="button" disabled={neutral} onClick={() => setValue(neutralAdjust)}>
          {t("common.reset")}
        </button>
      </PanelButtons>
    </section>
  );
}
