// What a capture's menu can do, one entry per item. The menu calls these and
// the call list gates them, so the names live below both.
export type MenuActions = {
  rename(): void;
  edit(): void;
  openDefault(): void;
  pin(): void;
  copy(): void;
  copyPath(): void;
  reveal(): void;
  properties(): void;
  move(): void;
  convert(format: "png" | "jpeg" | "webp"): void;
  delete(): void;
};
