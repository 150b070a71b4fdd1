// A copy of a template as a project made from it holds it: three.js in its node_modules (the
// files the app writes there, from the preview's pinned npm package), fonts copied in place of
// their links. A template of an older commit that still imports three.js from its public
// address is pointed at that copy (the engine brings GSAP itself).
import fs from "node:fs";
import path from "node:path";

const THREE_VERSION = "0.178.0";
const THREE_URL = /(["'])https?:\/\/[^"']*?\/three@([^/"']+)\/([^"']+)\1/g;
// What the app writes into a project (CMakeLists.txt embeds the same files).
const THREE_FILES = ["build/three.module.min.js", "build/three.core.min.js", "LICENSE", "package.json"];
const PROJECT_THREE = "./node_modules/three/build/three.module.min.js";

export function threePackage(sourceRoot) {
  const dir = path.join(sourceRoot, "ui", "runtime", "node_modules", "three");
  const manifest = path.join(dir, "package.json");
  if (!fs.existsSync(manifest)) throw new Error(`three.js is not installed at ${dir} (run scripts/setup.sh)`);
  const version = JSON.parse(fs.readFileSync(manifest, "utf8")).version;
  if (version !== THREE_VERSION) throw new Error(`${dir} holds three.js ${version}, not ${THREE_VERSION}`);
  return dir;
}

// Copies `src` to `dest` with three.js beside it where a file imports it; returns the files
// that import it. `threeFolder` puts that copy elsewhere: the engine's slice renders (`--start`,
// `--end`) serve nothing below `node_modules`, so frames taken from slices use another folder
// (the same file, so the same pixels).
export function offlineCopy(src, dest, sourceRoot, { threeFolder = "node_modules/three" } = {}) {
  const projectThree = `./${threeFolder}/build/three.module.min.js`;
  fs.rmSync(dest, { recursive: true, force: true });
  fs.cpSync(src, dest, { recursive: true, dereference: true });
  const importing = [];
  for (const name of fs.readdirSync(dest)) {
    if (![".js", ".html"].includes(path.extname(name))) continue;
    const file = path.join(dest, name);
    const text = fs.readFileSync(file, "utf8");
    const out = text.replace(THREE_URL, (_, q, version, rest) => {
      if (version !== THREE_VERSION) throw new Error(`${name} links three.js ${version}, not ${THREE_VERSION}`);
      if (!/^build\/three\.module(\.min)?\.js$/.test(rest)) throw new Error(`${name} links three@${version}/${rest}; only the module build is served`);
      return `${q}${projectThree}${q}`;
    }).replaceAll(PROJECT_THREE, projectThree);
    if (out !== text) fs.writeFileSync(file, out);
    if (out.includes(projectThree.slice(2))) importing.push(name);
  }
  if (importing.length) {
    for (const rel of THREE_FILES) {
      const target = path.join(dest, threeFolder, rel);
      fs.mkdirSync(path.dirname(target), { recursive: true });
      fs.copyFileSync(path.join(threePackage(sourceRoot), rel), target);
    }
  }
  return importing;
}
