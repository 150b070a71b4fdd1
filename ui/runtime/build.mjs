// Builds dist/runtime.html: one self-contained page holding the HyperFrames player and the host
// script, and as text elements the HyperFrames linter and the scripts injected into every
// composition (the WebGL drawing buffer kept without compositing, reporter, GSAP 3.15.0, three.js r178, the HyperFrames runtime), read when first
// needed (src/texts.js).
import { build } from "esbuild";
import { mkdir, readFile, writeFile } from "node:fs/promises";
import { createRequire } from "node:module";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { CONTENT_SECURITY_POLICY } from "./src/policy.js";

const here = path.dirname(fileURLToPath(import.meta.url));
const require = createRequire(import.meta.url);

// Inside an inline script, "</script" ends the element and "<!--" can make the parser miss the
// real end tag. Every text here is minified output, where these only occur inside string,
// template or regular-expression literals and comments, so "<" can be written "\x3C".
function escapeInline(text) {
  return text.replace(/<(?=\/script|!--)/gi, "\\x3C");
}

function assertInlineSafe(name, text) {
  if (/<\/script|<!--/i.test(text)) throw new Error(`${name} still holds </script or <!--`);
}

function stripSourceMap(text) {
  return text.replace(/\n?\/\/# sourceMappingURL=\S*\s*$/, "\n");
}

async function bundleText(contents, options = {}) {
  const result = await build({
    stdin: { contents, resolveDir: here, loader: "js" },
    bundle: true,
    format: "iife",
    minify: true,
    write: false,
    target: "es2020",
    logLevel: "silent",
    ...options,
  });
  return result.outputFiles[0].text;
}

async function injectedTexts() {
  const three = await bundleText('import * as THREE from "three"; window.THREE = THREE;');
  const gsap = stripSourceMap(await readFile(require.resolve("gsap/dist/gsap.min.js"), "utf8"));
  const runtime = stripSourceMap(await readFile(require.resolve("@hyperframes/core/runtime"), "utf8"));
  const reporter = await readFile(path.join(here, "src/reporter.js"), "utf8");
  const keepDrawing = await readFile(path.join(here, "src/keep-drawing.js"), "utf8");
  const texts = { KEEP_DRAWING: keepDrawing, REPORTER: reporter, GSAP: gsap, THREE: three, RUNTIME: runtime };
  for (const [name, text] of Object.entries(texts)) {
    texts[name] = escapeInline(text);
    assertInlineSafe(name, texts[name]);
  }
  return texts;
}

// The linter's browser entry still names a few Node.js modules on paths a browser never takes.
const nodeBuiltinsPlugin = {
  name: "zt-node-builtins",
  setup(b) {
    b.onResolve({ filter: /^(node:)?(os|fs|path|url|module|crypto|util|child_process)$/ }, (args) => ({
      path: args.path,
      namespace: "zt-empty",
    }));
    b.onLoad({ filter: /.*/, namespace: "zt-empty" }, () => ({ contents: "module.exports = {};", loader: "js" }));
  },
};

async function bundleEntry(entry) {
  const result = await build({
    entryPoints: [path.join(here, entry)],
    bundle: true,
    format: "iife",
    minify: true,
    write: false,
    platform: "browser",
    target: "es2020",
    plugins: [nodeBuiltinsPlugin],
    logLevel: "warning",
  });
  return result.outputFiles[0].text;
}

const texts = await injectedTexts();
texts.LINTER = escapeInline(await bundleEntry("src/linter.js"));
assertInlineSafe("LINTER", texts.LINTER);
const script = escapeInline(await bundleEntry("src/host.js"));
assertInlineSafe("host script", script);
// Raw text up to "</script": the escaping above holds for these elements as for a script.
const textElements = Object.entries(texts)
  .map(([name, text]) => `<script type="text/plain" id="zt-text-${name}">${text}</script>`)
  .join("\n");

const attr = (value) => value.replace(/&/g, "&amp;").replace(/"/g, "&quot;");
const page = `<!doctype html>
<html>
<head>
<meta charset="utf-8">
<meta http-equiv="Content-Security-Policy" content="${attr(CONTENT_SECURITY_POLICY)}">
<meta name="viewport" content="width=device-width, initial-scale=1">
<style>html,body,#root{margin:0;width:100%;height:100%;overflow:hidden;background:#000}</style>
</head>
<body>
<div id="root"></div>
${textElements}
<script>${script}</script>
</body>
</html>
`;
await mkdir(path.join(here, "dist"), { recursive: true });
await writeFile(path.join(here, "dist/runtime.html"), page);
