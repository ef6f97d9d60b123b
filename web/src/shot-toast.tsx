import { installCrashGuard } from "../shell/crashGuard";
import { mountPage } from "../shell/mountPage";
import { PagePlaceholder } from "./PagePlaceholder";

installCrashGuard("shot-toast");
mountPage("shot-toast", <PagePlaceholder />);
