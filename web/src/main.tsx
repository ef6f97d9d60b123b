import { installCrashGuard } from "../shell/crashGuard";
import { createRoot } from "react-dom/client";
import { CrashBoundary } from "../shell/CrashBoundary";
import { MainApp } from "../main/MainApp";
import "../shell/styles.css";

installCrashGuard("main");
createRoot(document.getElementById("root")!).render(
  <CrashBoundary>
    <MainApp />
  </CrashBoundary>,
);
