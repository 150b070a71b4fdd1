// Injected before every other script of a composition. Without compositing (WebKitGTK's mode on
// a software GL), a WebGL canvas that does not keep its drawing buffer is painted with the
// drawing before its last one: paused after a seek, it showed the time before under the page's
// text of the new one, until the next play. There, every WebGL context keeps its drawing buffer.
// WebKit matches (-webkit-transform-3d) only while it composites, where a canvas keeping its
// drawing was shown half drawn and one that does not is shown right.
(function () {
  if (typeof matchMedia !== "function" || matchMedia("(-webkit-transform-3d)").matches) return;
  var getContext = HTMLCanvasElement.prototype.getContext;
  HTMLCanvasElement.prototype.getContext = function (type, options) {
    if (type === "webgl" || type === "webgl2" || type === "experimental-webgl") {
      options = Object.assign({}, options, { preserveDrawingBuffer: true });
    }
    return getContext.call(this, type, options);
  };
})();
