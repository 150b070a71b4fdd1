// Injected first into every composition, so it sees the failures of every later script.
// Runs inside the composition's frame and talks only to the host page (its parent).
(function () {
  var TIMELINE_WAIT_MS = __ZT_TIMELINE_WAIT_MS__;
  var POLL_MS = 50;
  var parentWindow = window.parent;

  function send(message) {
    try {
      parentWindow.postMessage({ type: "zt-error", message: String(message) }, "*");
    } catch (e) {}
  }

  window.addEventListener("error", function (event) {
    // Element load failures do not bubble, so only the window's own errors reach here.
    if (event.target !== window) return;
    var err = event.error;
    if (err && typeof err === "object") send((err.name || "Error") + ": " + err.message);
    else send(event.message);
  });

  window.addEventListener("unhandledrejection", function (event) {
    var reason = event.reason;
    send(reason && typeof reason === "object" && "message" in reason ? reason.message : reason);
  });

  // Missing fonts, pictures and sounds do not stop a preview; they only explain a composition
  // that never registers its timeline.
  var loadFailures = [];
  document.addEventListener("securitypolicyviolation", function (event) {
    loadFailures.push("blocked (no network): " + (event.blockedURI || event.violatedDirective));
  });
  window.addEventListener(
    "error",
    function (event) {
      var el = event.target;
      if (!el || el === window || !el.tagName) return;
      var where = el.src || el.href || "inline";
      loadFailures.push(el.tagName.toLowerCase() + " failed to load: " + where);
    },
    true
  );

  if (!window.__timelines) window.__timelines = {};

  function describeFonts() {
    var fonts = document.fonts;
    if (!fonts) return "fonts: unavailable";
    var each = [];
    try {
      fonts.forEach(function (f) {
        each.push(f.family + " " + f.status);
      });
    } catch (e) {}
    return "fonts: " + fonts.status + " (" + each.join(", ") + ")";
  }

  function describeScripts() {
    var scripts = document.scripts;
    var types = [];
    for (var i = 0; i < scripts.length; i++) types.push(scripts[i].type || "classic");
    return "scripts: " + scripts.length + " (" + types.join(", ") + ")";
  }

  function report() {
    var keys = Object.keys(window.__timelines || {});
    var detail = "";
    if (keys.length === 0) {
      detail = loadFailures
        .concat([
          "three.js: " + typeof window.THREE,
          "gsap: " + typeof window.gsap,
          describeFonts(),
          describeScripts(),
        ])
        .join("\n");
    }
    try {
      parentWindow.postMessage({ type: "zt-timelines", keys: keys, detail: detail }, "*");
    } catch (e) {}
  }

  window.addEventListener("load", function () {
    var waited = 0;
    (function poll() {
      var timelines = window.__timelines;
      if ((timelines && Object.keys(timelines).length > 0) || waited >= TIMELINE_WAIT_MS) return report();
      waited += POLL_MS;
      setTimeout(poll, POLL_MS);
    })();
  });
})();
