import { invoke } from "../shell/bridge";

/** The recording HUD tells the back end its page is up before it renders. */
export function announceVideoHud(): void {
  invoke("video_hud_ready").catch(() => {});
}
