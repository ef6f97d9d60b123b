// The notices the desktop could not show: with no notification server
// running, the back end keeps each one for this window, and the banners show
// them at the window's bottom right corner, over the views without moving
// any of them and clear of the search box, until the user dismisses each;
// they come last in the keyboard's order. They are read at load and again at
// each change, so a notice sent while the window was hidden or not loaded
// yet is here when it is next seen.
import { useEffect, useState } from "react";
import { invoke, listen } from "../shell/bridge";
import type { NoticeBanner } from "../shell/commands";
import { useT } from "../shell/i18n";
import "./noticeBanners.css";

export function useNoticeBanners(): { banners: NoticeBanner[]; dismiss(id: number): void } {
  const [banners, setBanners] = useState<NoticeBanner[]>([]);
  useEffect(() => {
    let open = true;
    // Each read answers the whole list, so a late answer to an earlier read
    // must not undo a later one.
    let asked = 0;
    const read = () => {
      const mine = ++asked;
      invoke("notice_banners").then(
        (list) => open && mine === asked && setBanners(Array.isArray(list) ? list : []),
        () => {},
      );
    };
    const stop = listen("notice-banners", read);
    read();
    return () => {
      open = false;
      stop();
    };
  }, []);
  const dismiss = (id: number) => {
    setBanners((list) => list.filter((banner) => banner.id !== id));
    void invoke("dismiss_notice_banner", { id }).catch(() => {});
  };
  return { banners, dismiss };
}

export function NoticeBanners() {
  const t = useT();
  const { banners, dismiss } = useNoticeBanners();
  if (banners.length === 0) return null;
  return (
    <div className="notice-banners">
      {banners.map((banner) => (
        <div key={banner.id} className="notice-banner" role="status">
          <div className="notice-banner-text">
            <strong>{banner.title}</strong>
            {banner.body !== "" && <span>{banner.body}</span>}
          </div>
          <button type="button" onClick={() => dismiss(banner.id)}>
            {t("common.ok")}
          </button>
        </div>
      ))}
    </div>
  );
}
