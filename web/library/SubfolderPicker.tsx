// The sidebar's choice between the save folder itself and one of its sub-folders.
import { useT } from "../shell/i18n";
import type { SubfolderPickerProps } from "../shell/viewProps";

export function SubfolderPicker(props: SubfolderPickerProps) {
  const t = useT();
  if (props.subfolders.length === 0) return props.emptyHint ? <div className="sidebar-hint">{props.emptyHint}</div> : null;
  return (
    <select
      className="subfolder-picker"
      value={props.selected ?? ""}
      onChange={(e) => props.onSelect(e.target.value === "" ? null : e.target.value)}
    >
      <option value="">{t("misc.folderSelect.root")}</option>
      {props.subfolders.map((name) => (
        <option key={name} value={name}>
          {name}
        </option>
      ))}
    </select>
  );
}
