import { bootPage } from "../shell/bootPage";
import { mountPage } from "../shell/mountPage";
import { pinIdFromSearch } from "../shell/pages";
import { PagePlaceholder } from "./PagePlaceholder";

// Every pinned-image window reports under one label, whatever its pin id.
bootPage("pin");
mountPage("pin", <PagePlaceholder pinId={pinIdFromSearch(location.search)} />);
