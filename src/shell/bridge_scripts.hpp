/*
 * Carries messages between the app page and the native side. The page-world script exposes
 * window.__ZT__. A call builds a JSON request { k, id, ... }, remembers its promise in `pending`
 * and fires a "__zt_up" event. The isolated script posts that text to the native handler. Replies
 * come back as a JSON array through __zt_down and the "__zt_down" event. Each element is
 * dispatched by kind: "r" settles the pending call and deletes the channels it carried, "c" goes
 * to a Channel's onmessage, "e" goes to listen() handlers and "d" goes to onDragDrop handlers.
 * Channel ids are collected through toJSON while the request is stringified.
 */
#pragma once
// The two scripts of the page bridge. The isolated one lives in a named script world that
// only the app page's top frame gets, so it alone can reach the native message handler; the
// page-world one defines window.__ZT__ and speaks to it through DOM events carrying JSON text.
#include <string_view>

namespace zt::shell {

// This world name must match both the world in which desktop_shell registers the message handler
// and the world of the isolated user script. Otherwise the handler is invisible to the script that
// posts to it.
inline constexpr const char* kBridgeWorld = "zentrope-bridge";
// This is the handler name the native side listens on ("script-message-received::zt"). The
// isolated script reads window.webkit.messageHandlers.zt literally, so both must stay equal.
inline constexpr const char* kBridgeHandler = "zt";

// The script runs only in the top frame and does nothing where the handler is absent. It forwards
// only string details upward, so an object placed on a forged "__zt_up" event is dropped. The back
// end calls __zt_down, which rebroadcasts the batch text unchanged for the page world to parse.
inline constexpr std::string_view kIsolatedScript = R"JS((() => {
  "use strict";
  if (window.top !== window) return;
  const handler = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.zt;
  if (!handler) return;
  window.addEventListener("__zt_up", (event) => {
    if (typeof event.detail === "string") handler.postMessage(event.detail);
  });
  // The back end calls this with the JSON text of a batch of messages, in the order sent.
  window.__zt_down = (text) => {
    window.dispatchEvent(new CustomEvent("__zt_down", { detail: text }));
  };
})();)JS";

// @VERSION@, @ASSET@ and @PREVIEW@ are replaced (as JSON strings) when the script is made.
inline constexpr std::string_view kPageScript = R"JS((() => {
  "use strict";
  if (window.top !== window || window.__ZT__) return;
  const VERSION = @VERSION@, ASSET = @ASSET@, PREVIEW = @PREVIEW@;
  const CHANNEL_PREFIX = "__ZT_CHANNEL__:";
  const pending = new Map();
  const channels = new Map();
  const listeners = new Map();
  const dropHandlers = new Set();
  let nextCall = 1;
  let nextChannel = 1;
  let collecting = null;

  // A failing handler must not stop the messages queued behind it.
  const safely = (fn) => {
    try { fn(); } catch (error) { setTimeout(() => { throw error; }); }
  };

  function request(kind, fields, channelIds) {
    return new Promise((resolve, reject) => {
      const id = nextCall++;
      let text;
      collecting = channelIds ? [] : null;
      try {
        text = JSON.stringify(Object.assign({ k: kind, id }, fields()));
      } catch (error) {
        reject(error);
        return;
      } finally {
        if (channelIds) channelIds.push(...collecting);
        collecting = null;
      }
      pending.set(id, { resolve, reject, channels: channelIds || [] });
      window.dispatchEvent(new CustomEvent("__zt_up", { detail: text }));
    });
  }

  class Channel {
    constructor(onmessage) {
      this.id = nextChannel++;
      this.onmessage = typeof onmessage === "function" ? onmessage : null;
      channels.set(this.id, this);
    }
    toJSON() {
      if (collecting) collecting.push(this.id);
      return CHANNEL_PREFIX + this.id;
    }
  }

  function deliver(m) {
    if (m.k === "r") {
      const call = pending.get(m.id);
      if (!call) return;
      pending.delete(m.id);
      for (const id of call.channels) channels.delete(id);
      if (m.ok) call.resolve(m.v);
      else call.reject(new Error(m.e));
    } else if (m.k === "c") {
      const channel = channels.get(m.ch);
      if (channel && typeof channel.onmessage === "function") safely(() => channel.onmessage(m.m));
    } else if (m.k === "e") {
      const set = listeners.get(m.ev);
      if (set) for (const handler of [...set]) safely(() => handler({ event: m.ev, payload: m.p }));
    } else if (m.k === "d") {
      for (const handler of [...dropHandlers]) safely(() => handler(m.d));
    }
  }

  window.addEventListener("__zt_down", (event) => {
    let batch;
    try { batch = JSON.parse(event.detail); } catch { return; }
    if (Array.isArray(batch)) for (const m of batch) deliver(m);
  });

  const api = {
    invoke(name, args) {
      return request("invoke", () => ({ cmd: String(name), args: args === undefined ? {} : args }), []);
    },
    Channel,
    listen(event, handler) {
      const name = String(event);
      let set = listeners.get(name);
      if (!set) listeners.set(name, (set = new Set()));
      const entry = (e) => handler(e);
      set.add(entry);
      return Promise.resolve(() => { set.delete(entry); });
    },
    convertFileSrc(path) {
      return ASSET + "/" + encodeURIComponent(String(path));
    },
    dialog: Object.freeze({
      open: (options) => request("dialog.open", () => ({ options: options || {} })),
      save: (options) => request("dialog.save", () => ({ options: options || {} })),
      ask: (message, options) =>
        request("dialog.ask", () => ({
          message: String(message),
          options: typeof options === "string" ? { title: options } : options || {},
        })),
    }),
    openUrl: (url) => request("openUrl", () => ({ url: String(url) })),
    getVersion: () => Promise.resolve(VERSION),
    startDragging: () => request("startDragging", () => ({})),
    toggleMaximize: () => request("toggleMaximize", () => ({})),
    onDragDrop(handler) {
      const entry = (e) => handler(e);
      dropHandlers.add(entry);
      return Promise.resolve(() => { dropHandlers.delete(entry); });
    },
    previewUrl: PREVIEW,
  };
  Object.defineProperty(window, "__ZT__", { value: Object.freeze(api), writable: false, configurable: false });

})();)JS";

}  // namespace zt::shell
