// Injected first into every composition, so it sees the failures of every later script.
// Runs inside the composition's frame and talks only to the host page (its parent).
(function () {
  var TIMELINE_WAIT_MS = __ZT_TIMELINE_WAIT_MS__;
  var POLL_MS = 50;
  var LATE_POLL_MS = 250;
  var LATE_TIMELINE_MS = 60000;
  var parentWindow = window.parent;

  function send(message) {
    try {
      parentWindow.postMessage({ type: "zt-error", message: String(message) }, "*");
    } catch (e) {}
  }

  function describe(value) {
    if (value && typeof value === "object" && "message" in value) return (value.name || "Error") + ": " + value.message;
    return String(value);
  }

  // WebKit gives this frame (an opaque origin) only "Script error." for anything thrown, so
  // what the guarded scripts and callbacks catch is sent here, with its name and message. The
  // same value then reaches the error event below, which must not send it twice.
  var caught = [];
  Object.defineProperty(window, "__ztCaught", {
    value: function (value) {
      caught.push(value);
      send(describe(value));
    },
  });

  window.addEventListener("error", function (event) {
    // Element load failures do not bubble, so only the window's own errors reach here.
    if (event.target !== window) return;
    var err = event.error;
    var seen = err === null || err === undefined ? (caught.length > 0 ? 0 : -1) : caught.indexOf(err);
    if (seen >= 0) {
      caught.splice(seen, 1);
      return;
    }
    if (err && typeof err === "object") send(describe(err));
    else send(event.message);
  });

  window.addEventListener("unhandledrejection", function (event) {
    send(describe(event.reason));
  });

  // Callbacks of timers, frames and events run outside the guarded scripts: each is wrapped
  // so that what it throws is caught here first.
  var wrappers = new WeakMap();
  function guarded(callback) {
    if (typeof callback !== "function") return callback;
    var wrapper = wrappers.get(callback);
    if (!wrapper) {
      wrapper = function () {
        try {
          return callback.apply(this, arguments);
        } catch (e) {
          window.__ztCaught(e);
          throw e;
        }
      };
      wrappers.set(callback, wrapper);
    }
    return wrapper;
  }
  ["setTimeout", "setInterval", "requestAnimationFrame", "queueMicrotask"].forEach(function (name) {
    var original = window[name];
    if (typeof original !== "function") return;
    window[name] = function (callback) {
      var args = Array.prototype.slice.call(arguments);
      args[0] = guarded(callback);
      return original.apply(this, args);
    };
  });
  var add = EventTarget.prototype.addEventListener;
  var remove = EventTarget.prototype.removeEventListener;
  EventTarget.prototype.addEventListener = function (type, listener, options) {
    return add.call(this, type, guarded(listener), options);
  };
  EventTarget.prototype.removeEventListener = function (type, listener, options) {
    return remove.call(this, type, (typeof listener === "function" && wrappers.get(listener)) || listener, options);
  };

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

  // A composition may build itself in slices after the load (a module's top-level await) and
  // register its timeline only then: an empty registry is reported once the wait is over, and
  // the registry again as soon as a timeline appears, for a minute at most.
  window.addEventListener("load", function () {
    var waited = 0;
    var reportedEmpty = false;
    (function poll() {
      var timelines = window.__timelines;
      if (timelines && Object.keys(timelines).length > 0) return report();
      if (!reportedEmpty && waited >= TIMELINE_WAIT_MS) {
        reportedEmpty = true;
        report();
      }
      if (waited >= LATE_TIMELINE_MS) return;
      var next = reportedEmpty ? LATE_POLL_MS : POLL_MS;
      waited += next;
      setTimeout(poll, next);
    })();
  });
})();
