import { useCallback, useEffect, useLayoutEffect, useRef, useState } from "react";
import { dialogService, invoke, listen } from "../shell/bridge";
import { launcherAction } from "../shell/edgeLauncher";
import { useT } from "../shell/i18n";
import { Icon } from "../shell/icons";
import {
  INITIAL_CONFIG,
  actionDisabled,
  actionLook,
  applyConfig,
  fanGeometry,
  fanScale,
  fanSectors,
  isToggle,
  parseConfigAnswer,
  placeTooltip,
  sectorPath,
  type EdgeConfig,
  type Sector,
} from "./edgeFan";
import "./edge.css";

const ignore = () => undefined;
const VIDEO_EVENTS = [
  "video-started",
  "video-stopping",
  "video-stopped",
  "video-standby",
  "video-replay",
  "video-auto-stopped",
] as const;

function applyTheme(theme: string | null) {
  if (!theme) return;
  const resolved =
    theme === "auto" ? (typeof window.matchMedia === "function" && window.matchMedia("(prefers-color-scheme: dark)").matches ? "dark" : "light") : theme;
  document.documentElement.dataset.theme = resolved;
}

type Hover = { key: string; ring: 1 | 2 | 3; anchor: { x: number; y: number } } | null;

/** The edge launcher: a handle while collapsed, a fan of capture actions while expanded. */
export function EdgePage() {
  const t = useT();
  const [config, setConfig] = useState<EdgeConfig>(INITIAL_CONFIG);
  const [expanded, setExpanded] = useState(false);
  const [open, setOpen] = useState<string | null>(null);
  const [hover, setHover] = useState<Hover>(null);
  const [resizes, setResizes] = useState(0);
  const [tipSize, setTipSize] = useState<{ width: number; height: number } | null>(null);
  const wanted = useRef(false);
  const tip = useRef<HTMLDivElement>(null);
  const box = useRef<HTMLDivElement>(null);
  const lastTip = useRef<string>("none");

  const take = useCallback((payload: unknown) => {
    setConfig((current) => {
      const next = applyConfig(current, payload);
      applyTheme(next.theme);
      return next;
    });
  }, []);
  const refresh = useCallback(
    () =>
      invoke("edge_config")
        .then((text) => take(parseConfigAnswer(text)))
        .catch(ignore),
    [take],
  );

  const expand = useCallback(() => {
    if (wanted.current) return;
    wanted.current = true;
    setExpanded(true);
    void refresh();
    invoke("edge_set_expanded", { expanded: true })
      .then((position) => {
        if (wanted.current) setConfig((current) => (position && position !== current.position ? { ...current, position } : current));
      })
      .catch(ignore);
  }, [refresh]);

  const clearLocal = useCallback(() => {
    wanted.current = false;
    setExpanded(false);
    setHover(null);
    setOpen(null);
  }, []);

  const collapse = useCallback(() => {
    clearLocal();
    invoke("edge_set_expanded", { expanded: false }).catch(ignore);
  }, [clearLocal]);

  useEffect(() => {
    invoke("edge_config")
      .then((text) => {
        take(parseConfigAnswer(text));
        return invoke("edge_mark_ready");
      })
      .catch(ignore);
    const stops = [
      listen("edge-config", (payload) => take(payload)),
      listen("edge-trigger", () => {
        wanted.current = false;
        expand();
      }),
      listen("edge-force-collapse", () => clearLocal()),
      ...VIDEO_EVENTS.map((event) => listen(event, () => void refresh())),
    ];
    const resized = () => setResizes((n) => n + 1);
    window.addEventListener("resize", resized);
    return () => {
      stops.forEach((stop) => stop());
      window.removeEventListener("resize", resized);
    };
  }, [take, expand, clearLocal, refresh]);

  const title = hover ? actionLook(hover.key, config.states).title : null;
  const geometry = fanGeometry(config.position);

  useLayoutEffect(() => {
    const element = tip.current;
    if (!element) return;
    const { width, height } = element.getBoundingClientRect();
    if (width > 0 && height > 0 && (tipSize?.width !== width || tipSize?.height !== height)) setTipSize({ width, height });
  });

  const boxOrigin = () => {
    const rect = box.current?.getBoundingClientRect();
    return rect ? { left: rect.left, top: rect.top } : { left: 0, top: 0 };
  };
  const placed = placeTooltip({
    position: config.position,
    expanded,
    anchor: hover?.anchor ?? null,
    title,
    core: hover?.ring === 1,
    page: { width: window.innerWidth, height: window.innerHeight },
    box: boxOrigin(),
    size: tipSize,
  });

  useEffect(() => {
    const rect = placed ? placed.rect.map((n) => Math.round(n * 100) / 100) : null;
    const key = rect ? rect.join(",") : "none";
    if (key === lastTip.current) return;
    lastTip.current = key;
    invoke("edge_set_tip_rect", { rect: rect as [number, number, number, number] | null }).catch(ignore);
  }, [placed, resizes]);

  const press = (key: string) => {
    if (actionDisabled(key, config.states)) return;
    const action = launcherAction(key);
    if (!action) return;
    if (isToggle(key)) {
      invoke("edge_toggle", { key })
        .then((on) => setConfig((current) => ({ ...current, toggles: { ...current.toggles, [key]: on } })))
        .catch(ignore)
        .finally(() => void refresh());
      return;
    }
    collapse();
    if (key === "pick_folder") {
      dialogService
        .open({ directory: true, multiple: false })
        .then((path) => {
          if (typeof path === "string" && path !== "") return invoke("set_save_dir", { path });
        })
        .catch(ignore);
      return;
    }
    if (action.command) (invoke as (command: string) => Promise<unknown>)(action.command).catch(ignore);
  };

  if (!expanded) {
    const corner = fanScale(config.position) !== 1;
    return (
      <div className="edge-root" data-testid="edge-handle" onPointerEnter={expand} onMouseEnter={expand}>
        {corner ? <div className="edge-corner" /> : <div className="edge-strip" />}
      </div>
    );
  }

  const sectors = fanSectors(config.position, config.inner, config.outer, open);
  const enter = (s: Sector) => {
    const anchor = { x: boxOrigin().left + s.icon.x, y: boxOrigin().top + s.icon.y };
    if (s.ring === 1) setOpen(null);
    if (s.ring === 2) setOpen(s.key);
    setHover({ key: s.key, ring: s.ring, anchor });
  };
  const leave = (s: Sector) => {
    if (s.ring === 3) setHover((current) => (current && current.key === s.key && current.ring === 3 ? null : current));
  };
  const side = config.position.startsWith("bottom") ? { bottom: 0 } : { top: 0 };
  const across =
    fanScale(config.position) !== 1
      ? config.position.endsWith("-left")
        ? { left: 0 }
        : { right: 0 }
      : { left: "50%", marginLeft: -geometry.width / 2 };
  return (
    <div className="edge-fan-root" data-testid="edge-fan" onPointerEnter={expand} onPointerLeave={collapse} onMouseLeave={collapse}>
      <div ref={box} className="edge-fan-box" style={{ width: geometry.width, height: geometry.height, ...side, ...across }}>
        <svg width={geometry.width} height={geometry.height} viewBox={`0 0 ${geometry.width} ${geometry.height}`}>
          {sectors.map((s) => {
            const disabled = actionDisabled(s.key, config.states);
            const hot = (hover?.key === s.key && hover.ring === s.ring && s.ring !== 2) || (s.ring === 2 && open === s.key);
            const on = isToggle(s.key) && config.toggles[s.key] === true;
            const classes = ["edge-sector", `ring-${s.ring}`, hot ? "hot" : "", on ? "toggle-on" : "", disabled ? "disabled" : ""].filter(Boolean).join(" ");
            return (
              <path
                key={`${s.ring}:${s.key}`}
                data-action={s.key}
                data-ring={s.ring}
                className={classes}
                d={sectorPath(geometry, s.a1, s.a2, s.r1, s.r2)}
                onPointerEnter={() => enter(s)}
                onMouseEnter={() => enter(s)}
                onPointerLeave={() => leave(s)}
                onClick={() => press(s.key)}
              />
            );
          })}
        </svg>
        {sectors.map((s) => {
          const look = actionLook(s.key, config.states);
          const disabled = actionDisabled(s.key, config.states);
          const on = isToggle(s.key) && config.toggles[s.key] === true;
          return (
            <span
              key={`icon-${s.ring}:${s.key}`}
              className={["edge-icon", s.ring === 1 ? "core" : "", disabled ? "disabled" : "", on ? "toggle-on" : ""].filter(Boolean).join(" ")}
              style={{ left: s.icon.x - s.icon.size / 2, top: s.icon.y - s.icon.size / 2, width: s.icon.size, height: s.icon.size }}
            >
              {look.text !== null ? (
                <span className="edge-format" style={{ fontSize: Math.max(8, Math.round(s.icon.size * 0.58)) }}>
                  {look.text}
                </span>
              ) : (
                look.icon && <Icon name={look.icon} size={s.icon.size} />
              )}
            </span>
          );
        })}
      </div>
      {title && (
        <div
          ref={tip}
          className="edge-tip"
          role="tooltip"
          style={placed ? { left: placed.x, top: placed.y } : { visibility: "hidden" }}
        >
          {t(title)}
        </div>
      )}
    </div>
  );
}
