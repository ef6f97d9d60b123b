import { bootPage } from "../shell/bootPage";
import { createRoot } from "react-dom/client";
import { CrashBoundary } from "../shell/CrashBoundary";
import { MainApp } from "../main/MainApp";
import "../shell/styles.css";

bootPage("main");
createRoot(document.getElementById("root")!).render(
  <CrashBoundary>
    <MainApp />
  </CrashBoundary>,
);
