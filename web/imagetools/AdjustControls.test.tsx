import { fireEvent, render, screen } from "@testing-library/react";
import { useState } from "react";
import { installMainPageTestHooks } from "../shell/testSupport";
import { AdjustControls } from "./AdjustControls";
import { neutralAdjust, type AdjustValues } from "./adjust";

installMainPageTestHooks(() => {});

function Host({ start, onValue }: { start: AdjustValues; onValue?: (v: AdjustValues) => void }) {
  const [value, setValue] = useState(start);
  return (
    <AdjustControls
      value={value}
      onChange={(v) => {
        setValue(v);
        onValue?.(v);
      }}
    />
  );
}

const openFavourites = () => fireEvent.click(screen.getByTitle("Color adjustments you saved with a name"));
const nameField = () => screen.getByRole("textbox", { name: "Preset name" });
const addButton = () => screen.getByRole("button", { name: "Save" });

test("with only the shadows range moved, nothing can be saved as a favourite", () => {
  render(<Host start={{ ...neutralAdjust, shadows_range: 70 }} />);
  openFavourites();
  fireEvent.change(nameField(), { target: { value: "soft" } });
  expect(addButton()).toHaveProperty("disabled", true);
});

test("a favourite saved under an existing name replaces it at the end; applying fills missing members from neutral", () => {
  localStorage.setItem("ui.adjustPresets", JSON.stringify([{ name: "warm", params: { temperature: 40 } }, { name: "cool", params: { temperature: -40 } }]));
  const seen: AdjustValues[] = [];
  render(<Host start={{ ...neutralAdjust, brightness: 12 }} onValue={(v) => seen.push(v)} />);
  openFavourites();
  fireEvent.change(nameField(), { target: { value: " warm " } });
  fireEvent.keyDown(nameField(), { key: "Enter" });
  const stored = JSON.parse(localStorage.getItem("ui.adjustPresets")!) as { name: string; params: AdjustValues }[];
  expect(stored.map((p) => p.name)).toEqual(["cool", "warm"]);
  expect(stored[1].params.brightness).toBe(12);
  expect((nameField() as HTMLInputElement).value).toBe("");
  fireEvent.click(screen.getByRole("button", { name: "cool" }));
  expect(seen.at(-1)).toEqual({ ...neutralAdjust, temperature: -40 });
});

test("the closed detail section shows its badge while a detail slider is in use; toggles report whole values", () => {
  const seen: AdjustValues[] = [];
  render(<Host start={{ ...neutralAdjust, sharpen: 10 }} onValue={(v) => seen.push(v)} />);
  screen.getByText("In use");
  fireEvent.click(screen.getByRole("button", { name: "HDR" }));
  expect(seen.at(-1)).toEqual({ ...neutralAdjust, sharpen: 10, hdr_enabled: true });
  screen.getByRole("slider", { name: "HDR (strength)" });
  expect(screen.getByRole("button", { name: "Last settings" })).toHaveProperty("disabled", true);
});
