import { installCrashGuard } from "../shell/crashGuard";
import { createRoot } from "react-dom/client";
import { CrashBoundary } from "../shell/CrashBoundary";
import { MainPlaceholder } from "./MainPlaceholder";
import "../shell/styles.css";

installCrashGuard("main");
createRoot(document.getElementById("root")!).render(
  <CrashBoundary>
    <MainPlaceholder />
  </CrashBoundary>,
);
