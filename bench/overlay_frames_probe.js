// Loaded first in the overlay page by bench_overlay_frames: once the page
// shows its frozen 4K screen, presses at the top left and drags towards the
// bottom right one step per animation frame (the pace of a pointer's
// motion events), then reports the page's own paint times and the
// intervals between frames (or, asked for layers, compares ways of drawing;
// see `layered`).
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
  // With "layers" in the page's query (ORVANE_BENCH_LAYERS=1): drags in
  // turns towards the bottom right, once as the page draws (its drawings
  // canvas), and once per way of drawing the drag's guide lines and dimming
  // as positioned elements above the frozen image's canvas (the drawings
  // canvas hidden). Each turn's frame intervals are reported; the turns
  // alternate, so a loaded machine weighs on all of them.
  var FRAMES = 60;
  var ROUNDS = 2;
  var ACCENT = "rgba(56, 189, 248, 0.7)";
  function box(css) {
    var d = document.createElement("div");
    d.style.cssText = "position:absolute;left:0;top:0;pointer-events:none;" + css;
    return d;
  }
  // Writes a box's place only when it changed, so an unmoved box is no damage.
  function place(d, x, y, w, h) {
    var key = x + " " + y + " " + w + " " + h;
    if (d.placed === key) return;
    d.placed = key;
    d.style.left = x + "px";
    d.style.top = y + "px";
    d.style.width = Math.max(0, w) + "px";
    d.style.height = Math.max(0, h) + "px";
  }
  // Each way: what it builds in `layer`, and how it shows the drag to (ex, ey).
  function elements(kind, layer, page) {
    var row = kind.indexOf("row") >= 0 || kind.indexOf("cross") >= 0;
    var column = kind.indexOf("column") >= 0 || kind.indexOf("cross") >= 0;
    var dimmed = kind.indexOf("dimming") >= 0;
    var bands = [], edge = null, h = null, v = null;
    if (dimmed) {
      for (var i = 0; i < 4; i++) layer.appendChild((bands[i] = box("background:rgba(0,0,0,0.45);")));
      layer.appendChild((edge = box("box-sizing:border-box;border:2px solid #38bdf8;")));
    }
    if (row)
      layer.appendChild((h = box("width:" + page.w + "px;height:1px;background:repeating-linear-gradient(to right," +
        ACCENT + " 0 6px,transparent 6px 10px);")));
    if (column)
      layer.appendChild((v = box("width:1px;height:" + page.h + "px;background:repeating-linear-gradient(to bottom," +
        ACCENT + " 0 6px,transparent 6px 10px);")));
    return function (x0, y0, ex, ey) {
      if (h) h.style.top = ey + "px";
      if (v) v.style.left = ex + "px";
      if (!dimmed) return;
      place(bands[0], 0, 0, page.w, y0);
      place(bands[1], 0, ey, page.w, page.h - ey);
      place(bands[2], 0, y0, x0, ey - y0);
      place(bands[3], ex, y0, page.w - ex, ey - y0);
      place(edge, x0, y0, ex - x0, ey - y0);
    };
  }
  // The row and the column alone tell what each guide line costs; the cross
  // is both, as a drag moves them; the last adds four dimming bands and the
  // selection's border around the hole.
  var KINDS = ["page canvas", "row only", "column only", "cross", "cross + dimming"];
  function layered(overlay) {
    var drawings = overlay.querySelectorAll("canvas")[1];
    var page = { w: window.innerWidth, h: window.innerHeight };
    var x0 = 40, y0 = 40, endX = page.w - 200, endY = page.h - 200;
    var turns = [];
    for (var r = 0; r < ROUNDS; r++) for (var k = 0; k < KINDS.length; k++) turns.push(KINDS[k]);
    var trials = {};
    var pressed = false;
    function turn(n) {
      if (n >= turns.length) {
        var out = KINDS.map(function (kind) { return { kind: kind, gapsMs: trials[kind] }; });
        report({ trials: out, width: page.w, height: page.h, dpr: window.devicePixelRatio });
        return;
      }
      var kind = turns[n];
      var canvas = kind === "page canvas";
      var layer = box("width:" + page.w + "px;height:" + page.h + "px;overflow:hidden;");
      var show = null;
      drawings.style.display = canvas ? "" : "none";
      if (canvas && !pressed) {
        // Pressed once and never released: a release would send the region.
        pressed = true;
        pointer("pointermove", overlay, x0, y0, 0);
        pointer("pointerdown", overlay, x0, y0, 1);
      } else if (canvas) {
        pointer("pointermove", overlay, x0, y0, 1);
      } else {
        overlay.appendChild(layer);
        show = elements(kind, layer, page);
      }
      var times = [];
      var frame = 0;
      function step(now) {
        times.push(now);
        if (frame++ >= FRAMES) {
          if (!canvas) layer.remove();
          var gaps = (trials[kind] = trials[kind] || []);
          for (var i = 1; i < times.length; i++) gaps.push(times[i] - times[i - 1]);
          // A frame with nothing drawn between turns, so no turn pays for the last one's leftovers.
          requestAnimationFrame(function () { requestAnimationFrame(function () { turn(n + 1); }); });
          return;
        }
        var t = frame / FRAMES;
        var ex = Math.round(x0 + (endX - x0) * t), ey = Math.round(y0 + (endY - y0) * t);
        if (canvas) pointer("pointermove", overlay, ex, ey, 1);
        else show(x0, y0, ex, ey);
        requestAnimationFrame(step);
      }
      requestAnimationFrame(step);
    }
    turn(0);
  }
  var waited = 0;
  function ready() {
    var overlay = document.querySelector('[data-testid="overlay"]');
    if (overlay && overlay.dataset.image === "loaded" && overlay.dataset.gate === "open") {
      // One more frame so the frozen image is on the canvas before the press.
      requestAnimationFrame(function () { (/layers/.test(location.search) ? layered : drag)(overlay); });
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
