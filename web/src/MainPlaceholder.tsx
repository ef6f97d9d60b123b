import { useEffect, useState } from "react";
import { invoke } from "../shell/bridge";

interface BuildInfo {
  version: string;
}

export function MainPlaceholder() {
  const [version, setVersion] = useState<string | null>(null);
  useEffect(() => {
    invoke<BuildInfo>("app_build_info")
      .then((info) => setVersion(info.version))
      .catch(() => {});
  }, []);
  return (
    <main className="app-root">
      Orvane{version && <span className="app-version"> {version}</span>}
    </main>
  );
}
