import { MainApp } from "./MainApp";
// The shared rules and the frame come after the root's own styles in the
// cascade, in this order: equal selectors resolve by it.
import "../shell/base.css";
import "./frame.css";
import "./sidebar/sidebar.css";
import "../shell/controls.css";

/** The main window's page root. */
export function MainPage() {
  return <MainApp />;
}
