// Loaded first in the overlay page by bench_overlay_frames: once the page
// shows its frozen 4K screen, presses at the top left and drags towards the
// bottom right one step per animation frame (the pace of a pointer's
// motion events), then reports the page's own paint times and the
// intervals between frames.
(function () {
  var DRAG_FRAMES = 180;
  // The synthetic pointer is unknown to the engine, which would refuse to
  // capture it; the page's press must still go through.
  var capture = Element.prototype.setPointerCapture;
  Element.prototype.setPointerCapture = function (id) {
    try { capture.call(this, id); } catch (e) {}
  };
  function report(data) {
    data.label = window.__ORVANE_LABEL__ || "?";
    data.kind = "bench";
    window.webkit.messageHandlers.ipc.postMessage({ cmd: "report", args: JSON.stringify(data) });
  }
  function pointer(type, target, x, y, buttons) {
    target.dispatchEvent(new PointerEvent(type, { bubbles: true, cancelable: true, composed: true, pointerId: 1,
      pointerType: "mouse", isPrimary: true, button: 0, buttons: buttons, clientX: x, clientY: y }));
  }
  function drag(overlay) {
    var frames = window.__ORVANE_OVERLAY_FRAMES__;
    var startX = 40, startY = 40, endX = window.innerWidth - 200, endY = window.innerHeight - 200;
    pointer("pointermove", overlay, startX, startY, 0);
    pointer("pointerdown", overlay, startX, startY, 1);
    if (frames) frames.reset();
    var times = [];
    var frame = 0;
    function step(now) {
      times.push(now);
      if (frame++ >= DRAG_FRAMES) {
        var gaps = [];
        for (var i = 1; i < times.length; i++) gaps.push(times[i] - times[i - 1]);
        report({ paintMs: frames ? frames.frames.slice() : [], frameGapsMs: gaps,
                 width: window.innerWidth, height: window.innerHeight, dpr: window.devicePixelRatio });
        return;
      }
      var t = frame / DRAG_FRAMES;
      pointer("pointermove", overlay, startX + (endX - startX) * t, startY + (endY - startY) * t, 1);
      requestAnimationFrame(step);
    }
    requestAnimationFrame(step);
  }
  var waited = 0;
  function ready() {
    var overlay = document.querySelector('[data-testid="overlay"]');
    if (overlay && overlay.dataset.image === "loaded" && overlay.dataset.gate === "open") {
      // One more frame so the frozen image is on the canvas before the press.
      requestAnimationFrame(function () { drag(overlay); });
      return;
    }
    if (++waited > 1200) {
      report({ error: "the overlay never showed its frozen image",
               state: overlay ? JSON.stringify(overlay.dataset) : "no overlay" });
      return;
    }
    setTimeout(ready, 25);
  }
  window.addEventListener("load", function () { setTimeout(ready, 25); });
})();
