import type ja from "../ja/editor";

export default {
  "editor.msg.boardSaved": "Saved {name}",
} satisfies Record<keyof typeof ja, string>;
