import { bootPage } from "../shell/bootPage";
import { invoke } from "../shell/bridge";
import { mountPage } from "../shell/mountPage";
import { PagePlaceholder } from "./PagePlaceholder";

bootPage("video-hud");
invoke("video_hud_ready").catch(() => {});
mountPage("video-hud", <PagePlaceholder />);
