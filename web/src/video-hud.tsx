import { installCrashGuard } from "../shell/crashGuard";
import { invoke } from "../shell/bridge";
import { mountPage } from "../shell/mountPage";
import { PagePlaceholder } from "./PagePlaceholder";

installCrashGuard("video-hud");
invoke("video_hud_ready").catch(() => {});
mountPage("video-hud", <PagePlaceholder />);
