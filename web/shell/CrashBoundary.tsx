// The main page's error boundary and the crash screen it shows in place of a
// crashed interface, from which the user reloads or hides the window.
import { Component, useEffect, useRef, type CSSProperties, type ErrorInfo, type ReactNode } from "react";
import { invoke } from "./bridge";
import { reactCrashMessage, reportFrontendError } from "./crashGuard";
import "./crashScreen.css";

const texts = {
  ja: {
    title: "画面の表示に問題が発生しました",
    body: "再読み込みで復帰できます。保存済みのスクリーンショットや設定は失われていません。繰り返し発生する場合は、アプリを再起動してください。",
    reload: "再読み込み",
    hide: "トレイへ隠す",
  },
  en: {
    title: "Something went wrong with the display",
    body: "Reloading should bring it back. Your saved screenshots and settings are safe. If this keeps happening, restart the app.",
    reload: "Reload",
    hide: "Hide to tray",
  },
};

// The screen reads the language cache itself: the crash may have come from the
// page's own language module.
function crashLanguage(): "ja" | "en" {
  try {
    return localStorage.getItem("ui.lang") === "en" ? "en" : "ja";
  } catch {
    return "ja";
  }
}

function hideToTray() {
  invoke("hide_main_to_tray").catch(() => {});
}

const layer: CSSProperties = {
  position: "fixed",
  inset: 0,
  background: "#1b1d24",
  borderRadius: 8,
  zIndex: 2147483647,
  color: "#e8eaf0",
  fontFamily: "var(--font-ui, sans-serif)",
  display: "flex",
  alignItems: "center",
  justifyContent: "center",
};
const block: CSSProperties = { maxWidth: 440, padding: 24, textAlign: "center" };
const title: CSSProperties = { fontSize: 17, fontWeight: 600, marginBottom: 10 };
const body: CSSProperties = { fontSize: 13, lineHeight: 1.7, color: "#a7abb8", marginBottom: 22 };
const row: CSSProperties = { display: "flex", justifyContent: "center", gap: 10 };
const button: CSSProperties = {
  padding: "9px 22px",
  borderRadius: 8,
  fontSize: 14,
  cursor: "pointer",
  borderWidth: 1,
  borderStyle: "solid",
};
const reloadButton: CSSProperties = { ...button, background: "#4f46e5", color: "#fff", borderColor: "transparent" };
const hideButton: CSSProperties = { ...button, background: "#2a2d37", color: "#e8eaf0", borderColor: "#3a3e4b" };

const arrowKeys = new Set(["ArrowUp", "ArrowDown", "ArrowLeft", "ArrowRight"]);

export function CrashScreen() {
  const t = texts[crashLanguage()];
  const reloadRef = useRef<HTMLButtonElement>(null);
  const hideRef = useRef<HTMLButtonElement>(null);

  useEffect(() => {
    reloadRef.current?.focus();
    const onKey = (event: KeyboardEvent) => {
      if (event.key === "Escape") {
        event.preventDefault();
        hideToTray();
      } else if (arrowKeys.has(event.key)) {
        event.preventDefault();
        const next = document.activeElement === reloadRef.current ? hideRef.current : reloadRef.current;
        next?.focus();
      }
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, []);

  return (
    <div role="alert" style={layer}>
      <div style={block}>
        <div style={title}>{t.title}</div>
        <div style={body}>{t.body}</div>
        <div style={row}>
          <button
            ref={reloadRef}
            type="button"
            className="ov-crash-btn"
            style={reloadButton}
            onClick={() => location.reload()}
          >
            {t.reload}
          </button>
          <button ref={hideRef} type="button" className="ov-crash-btn" style={hideButton} onClick={hideToTray}>
            {t.hide}
          </button>
        </div>
      </div>
    </div>
  );
}

type BoundaryState = { crashed: boolean };

/** Renders its children until one throws while rendering, then the crash screen until a reload. */
export class CrashBoundary extends Component<{ children: ReactNode }, BoundaryState> {
  state: BoundaryState = { crashed: false };

  static getDerivedStateFromError(): BoundaryState {
    return { crashed: true };
  }

  componentDidCatch(error: unknown, info: ErrorInfo) {
    reportFrontendError("react-crash", reactCrashMessage(error, info.componentStack));
  }

  render() {
    return this.state.crashed ? <CrashScreen /> : this.props.children;
  }
}
