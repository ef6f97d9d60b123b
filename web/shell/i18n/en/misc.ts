import type ja from "../ja/misc";

export default {
  "misc.video.openFolder": "Open the folder",
} satisfies Record<keyof typeof ja, string>;
