// A copy of a template that renders without a network: shared fonts copied in place of their
// links, and three.js served from a local copy of the pinned npm package instead of its public
// address (the engine brings GSAP itself). The template folder keeps its public addresses.
import fs from "node:fs";
import path from "node:path";

const THREE_VERSION = "0.178.0";
const THREE_URL = /(["'])https?:\/\/[^"']*?\/three@([^/"']+)\/([^"']+)\1/g;

export function threePackage(sourceRoot) {
  const dir = path.join(sourceRoot, "ui", "runtime", "node_modules", "three");
  const manifest = path.join(dir, "package.json");
  if (!fs.existsSync(manifest)) throw new Error(`three.js is not installed at ${dir} (run scripts/setup.sh)`);
  const version = JSON.parse(fs.readFileSync(manifest, "utf8")).version;
  if (version !== THREE_VERSION) throw new Error(`${dir} holds three.js ${version}, not ${THREE_VERSION}`);
  return dir;
}

// Copies `src` to `dest` and rewrites three.js addresses; returns the files it rewrote.
export function offlineCopy(src, dest, sourceRoot) {
  fs.rmSync(dest, { recursive: true, force: true });
  fs.cpSync(src, dest, { recursive: true, dereference: true });
  const rewritten = [];
  for (const name of fs.readdirSync(dest)) {
    if (![".js", ".html"].includes(path.extname(name))) continue;
    const file = path.join(dest, name);
    const text = fs.readFileSync(file, "utf8");
    let used = false;
    const out = text.replace(THREE_URL, (_, q, version, rest) => {
      if (version !== THREE_VERSION) throw new Error(`${name} links three.js ${version}, not ${THREE_VERSION}`);
      if (!rest.startsWith("build/")) throw new Error(`${name} links three@${version}/${rest}; only the package's build files can be served`);
      const local = path.join(threePackage(sourceRoot), rest);
      if (!fs.existsSync(local)) throw new Error(`${name} links three@${version}/${rest}, which the package does not have`);
      used = true;
      return `${q}./vendor-three/${rest}${q}`;
    });
    if (used) {
      fs.writeFileSync(file, out);
      rewritten.push(name);
    }
  }
  if (rewritten.length) fs.cpSync(path.join(threePackage(sourceRoot), "build"), path.join(dest, "vendor-three", "build"), { recursive: true });
  return rewritten;
}
