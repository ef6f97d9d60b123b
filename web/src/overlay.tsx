import { bootPage } from "../shell/bootPage";
import { mountPage } from "../shell/mountPage";
import { PagePlaceholder } from "./PagePlaceholder";

bootPage("overlay");
mountPage("overlay", <PagePlaceholder />);
