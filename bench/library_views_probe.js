// Loaded first in the main page by bench_library_views: measures, from the
// page's start (the library is the view it opens on), the time until every
// card of the first screen shows its thumbnail; then scrolls the grid one
// step per frame and reports the frame intervals, with where the first
// screen's time went (when the listing was asked and answered, its size, and
// the thumbnail calls); last, the longest frame of a refresh that finds
// nothing changed.
(function () {
  var SCROLL_FRAMES = 240;
  var STEP_PX = 90;
  var calls = {};
  var firstCommandMs = -1;
  var domReadyMs = -1;
  var firstRenderMs = -1;
  // A timer that runs as often as it can: its gaps show when the page's main
  // thread was busy while the first screen came up.
  var ticks = [];
  (function tick() { ticks.push(Math.round(performance.now())); if (ticks.length < 400) setTimeout(tick, 0); })();
  new MutationObserver(function (_, observer) {
    if (!document.querySelector(".app-window")) return;
    firstRenderMs = performance.now();
    observer.disconnect();
  }).observe(document, { childList: true, subtree: true });
  // Parses of large answers (the listing, the thumbnails): start, length and size.
  var parses = [];
  var parse = JSON.parse;
  JSON.parse = function (text, reviver) {
    if (typeof text !== "string" || text.length < 50000) return parse(text, reviver);
    var started = performance.now();
    var value = parse(text, reviver);
    parses.push([Math.round(started), Math.round(performance.now() - started), text.length]);
    return value;
  };
  // When each card picture finished loading.
  var imageLoads = [];
  document.addEventListener("load", function (event) {
    if (event.target && event.target.tagName === "IMG") imageLoads.push(Math.round(performance.now()));
  }, true);
  var ipc = window.webkit.messageHandlers.ipc;
  var post = ipc.postMessage.bind(ipc);
  ipc.postMessage = function (message) {
    var asked = performance.now();
    if (firstCommandMs < 0) firstCommandMs = asked;
    var reply = post(message);
    var c = calls[message.cmd] || (calls[message.cmd] = { n: 0, firstAskedMs: asked, lastAnsweredMs: 0, bytes: 0 });
    var index = ++c.n;
    Promise.resolve(reply).then(function (text) {
      c.lastAnsweredMs = performance.now();
      if (index <= 16) c.firstScreenAnsweredMs = c.lastAnsweredMs;
      c.bytes += String(text).length;
    }, function () {});
    return reply;
  };
  function report(data) {
    data.label = window.__ORVANE_LABEL__ || "?";
    data.kind = "bench";
    data.calls = calls;
    // Where the page's start went: its scripts' fetch, the document's parse
    // and the first command the page sent.
    data.start = { domReadyMs: domReadyMs, firstCommandMs: firstCommandMs, firstRenderMs: firstRenderMs };
    data.ticks = ticks;
    data.parses = parses;
    data.imageLoads = imageLoads.slice(0, 40);
    // The steps the page marked on its timeline (its first screen's load).
    data.marks = performance.getEntriesByType("mark").map(function (m) { return [m.name, Math.round(m.startTime)]; });
    window.webkit.messageHandlers.ipc.postMessage({ cmd: "report", args: JSON.stringify(data) });
  }
  function firstScreenReady() {
    var scroller = document.querySelector(".library-scroller");
    if (!scroller || scroller.clientHeight === 0) return false;
    var bottom = scroller.getBoundingClientRect().bottom;
    var cards = scroller.querySelectorAll(".library-card");
    var inView = 0;
    for (var i = 0; i < cards.length; i++) {
      if (cards[i].getBoundingClientRect().top >= bottom) continue;
      inView++;
      var img = cards[i].querySelector("img");
      if (!img || !img.complete || img.naturalWidth === 0) return false;
    }
    return inView > 0 ? inView : false;
  }
  function scroll(firstScreenMs, cards) {
    var scroller = document.querySelector(".library-scroller");
    var times = [];
    var frame = 0;
    function step(now) {
      times.push(now);
      if (frame++ >= SCROLL_FRAMES) {
        var gaps = [];
        for (var i = 1; i < times.length; i++) gaps.push(times[i] - times[i - 1]);
        refresh({ firstScreenMs: firstScreenMs, cards: cards, frameGapsMs: gaps,
                  rendered: scroller.querySelectorAll(".library-card").length, scrollTop: scroller.scrollTop });
        return;
      }
      scroller.scrollTop += STEP_PX;
      requestAnimationFrame(step);
    }
    requestAnimationFrame(step);
  }
  // A refresh with nothing changed, as when the window comes back to the
  // front: the page reads the whole listing again. Measures when it was
  // answered and the longest frame from then until the page has settled.
  function refresh(data) {
    var before = calls.list_captures ? calls.list_captures.n : 0;
    var started = performance.now();
    var last = started;
    var longest = 0;
    function frame(now) {
      var c = calls.list_captures;
      var answered = c && c.n > before && c.lastAnsweredMs > started ? c.lastAnsweredMs : 0;
      if (answered) longest = Math.max(longest, now - last);
      last = now;
      if ((answered && now - answered > 300) || now - started > 5000) {
        data.refresh = { answeredMs: answered ? answered - started : -1, longestFrameMs: longest };
        report(data);
        return;
      }
      requestAnimationFrame(frame);
    }
    window.dispatchEvent(new Event("focus"));
    requestAnimationFrame(frame);
  }
  function wait() {
    var ready = firstScreenReady();
    if (ready) scroll(performance.now(), ready);
    else requestAnimationFrame(wait);
  }
  addEventListener("DOMContentLoaded", function () {
    if (location.search.indexOf("try") >= 0 && window.__ORVANE_BENCH_TRY_CSS__) {
      var style = document.createElement("style");
      style.textContent = window.__ORVANE_BENCH_TRY_CSS__;
      document.head.appendChild(style);
    }
    domReadyMs = performance.now();
    requestAnimationFrame(wait);
  });
})();
