import { StrictMode } from "react";
import { createRoot } from "react-dom/client";
import { MainPlaceholder } from "./MainPlaceholder";

createRoot(document.getElementById("root")!).render(
  <StrictMode>
    <MainPlaceholder />
  </StrictMode>,
);
