// The file the editor window edits and how it was opened, as the back end
// hands it to the page and the page hands it to the editor.
export interface EditorTarget {
  path: string;
  mode: string;
}
