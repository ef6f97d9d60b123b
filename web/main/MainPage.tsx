import { MainApp } from "./MainApp";
// After the root's own styles: the shared rules come later in the cascade.
import "../shell/styles.css";

/** The main window's page root. */
export function MainPage() {
  return <MainApp />;
}
