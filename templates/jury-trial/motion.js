import * as THREE from "https://cdn.jsdelivr.net/npm/three@0.178.0/build/three.module.js";

// Every timing below is a frame number at 30 fps; the video is 88 frames.
const FPS = 30;
const FRAMES = 88;
const DURATION = 2.933;

const clamp = (v, a = 0, b = 1) => Math.min(b, Math.max(a, v));
const span = (f, a, b) => clamp((f - a) / (b - a));
const easeOutCubic = (x) => 1 - Math.pow(1 - x, 3);
const easeInOutCubic = (x) => (x < 0.5 ? 4 * x * x * x : 1 - Math.pow(-2 * x + 2, 3) / 2);
const easeOutBack = (x) => {
  const c1 = 2.2;
  const c3 = c1 + 1;
  return 1 + c3 * Math.pow(x - 1, 3) + c1 * Math.pow(x - 1, 2);
};

function mulberry32(seed) {
  let a = seed >>> 0;
  return () => {
    a = (a + 0x6d2b79f5) >>> 0;
    let t = a;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
}
const rand = mulberry32(12121987);

const canvas = document.getElementById("stage");
// No multisampling: on a software GL it multiplies the cost of every pixel, and the room's warm,
// low-contrast edges show no steps at this size as the camera glides.
// A page of its own (a render's) keeps its drawing for the engine to read back. In a player's
// frame it does not: WebKitGTK, compositing an opaque canvas without multisampling that keeps its
// drawing, shows the bare background instead of the drawing in about one paint in three.
const renderer = new THREE.WebGLRenderer({ canvas, antialias: false, preserveDrawingBuffer: window.parent === window });
renderer.setPixelRatio(1);
renderer.setSize(1080, 1920, false);
renderer.toneMapping = THREE.ACESFilmicToneMapping;
renderer.toneMappingExposure = 1.1;
renderer.shadowMap.enabled = true;
renderer.shadowMap.type = THREE.PCFShadowMap;
// The shadows change only while a juror lands: show() asks for a new shadow map when they do.
renderer.shadowMap.autoUpdate = false;

const scene = new THREE.Scene();
scene.background = new THREE.Color(0x1a100a);
scene.fog = new THREE.Fog(0x1a100a, 14, 26);
const camera = new THREE.PerspectiveCamera(38, 1080 / 1920, 0.1, 60);

// Wood, drawn once on canvases: planks with grain whose tones come from the seeded generator.
function woodTexture(base, planks, repeatX, repeatY) {
  const c = document.createElement("canvas");
  c.width = 512;
  c.height = 512;
  const g = c.getContext("2d");
  const ph = 512 / planks;
  for (let i = 0; i < planks; i++) {
    const l = 0.85 + rand() * 0.3;
    const col = new THREE.Color(base).multiplyScalar(l);
    g.fillStyle = `#${col.getHexString()}`;
    g.fillRect(0, i * ph, 512, ph);
    for (let k = 0; k < 14; k++) {
      g.strokeStyle = `rgba(30,14,6,${0.05 + rand() * 0.12})`;
      g.lineWidth = 1 + rand() * 2;
      g.beginPath();
      const y = i * ph + rand() * ph;
      g.moveTo(0, y);
      g.bezierCurveTo(170, y + (rand() - 0.5) * 10, 340, y + (rand() - 0.5) * 10, 512, y + (rand() - 0.5) * 6);
      g.stroke();
    }
    g.fillStyle = "rgba(20,10,4,0.55)";
    g.fillRect(0, i * ph, 512, 2);
    g.fillRect(rand() * 512, i * ph, 2, ph);
  }
  const t = new THREE.CanvasTexture(c);
  t.colorSpace = THREE.SRGBColorSpace;
  t.wrapS = t.wrapT = THREE.RepeatWrapping;
  t.repeat.set(repeatX, repeatY);
  return t;
}

const floorMat = new THREE.MeshStandardMaterial({ map: woodTexture(0x8a5a36, 8, 3, 4), roughness: 0.55 });
const woodMat = new THREE.MeshStandardMaterial({ map: woodTexture(0x6b3b1f, 6, 1, 1), roughness: 0.45 });
const darkWood = new THREE.MeshStandardMaterial({ map: woodTexture(0x4a2512, 6, 1, 1), roughness: 0.4 });
const railMat = new THREE.MeshStandardMaterial({ color: 0x3a1c0d, roughness: 0.3, metalness: 0.05 });
const leather = new THREE.MeshStandardMaterial({ color: 0x6e1b1f, roughness: 0.5 });
const wallMat = new THREE.MeshStandardMaterial({ color: 0xd9c3a2, roughness: 0.9 });
const brass = new THREE.MeshStandardMaterial({ color: 0xd8a54a, metalness: 0.9, roughness: 0.3 });

// The room never moves, so its boxes are gathered by material, by whether they cast a shadow and
// by their depth, and drawn as one mesh each: a few dozen draw calls in place of a hundred and more.
const statics = new Map();
function box(w, h, d, mat, x, y, z, cast = true) {
  const order = nearFirst(z);
  const key = `${mat.uuid}/${cast}/${order}`;
  if (!statics.has(key)) statics.set(key, { mat, cast, order, parts: [] });
  statics.get(key).parts.push(new THREE.BoxGeometry(w, h, d).translate(x, y, z));
}

// The camera always looks down the room from the front: what stands nearer (a larger z) is drawn
// first, so the depth test skips the pixels it hides instead of lighting them twice. The floor,
// under everything, goes last.
function nearFirst(z) {
  return Math.round(-z);
}
const FLOOR_LAST = 100;
// A group's own order would rank its meshes before everything else's: only meshes get one.
function inOrder(group) {
  group.traverse((o) => {
    if (o.isMesh) o.renderOrder = nearFirst(group.position.z);
  });
}

function mergeGeometries(parts) {
  const names = ["position", "normal", "uv"];
  const vertices = parts.reduce((sum, g) => sum + g.attributes.position.count, 0);
  const merged = new THREE.BufferGeometry();
  const index = [];
  let offset = 0;
  for (const g of parts) {
    for (const i of g.index.array) index.push(i + offset);
    offset += g.attributes.position.count;
  }
  for (const name of names) {
    const size = parts[0].attributes[name].itemSize;
    const array = new Float32Array(vertices * size);
    let at = 0;
    for (const g of parts) {
      array.set(g.attributes[name].array, at);
      at += g.attributes[name].array.length;
    }
    merged.setAttribute(name, new THREE.BufferAttribute(array, size));
  }
  merged.setIndex(index);
  return merged;
}

function addStatics() {
  for (const { mat, cast, order, parts } of statics.values()) {
    const m = new THREE.Mesh(mergeGeometries(parts), mat);
    m.renderOrder = order;
    m.castShadow = cast;
    m.receiveShadow = true;
    scene.add(m);
  }
}

// The room: floor, panelled back wall, windows, judge's bench and a carpet runner.
const floor = new THREE.Mesh(new THREE.PlaneGeometry(30, 30), floorMat);
floor.rotation.x = -Math.PI / 2;
floor.receiveShadow = true;
floor.renderOrder = FLOOR_LAST;
scene.add(floor);
box(1.9, 0.01, 14, new THREE.MeshStandardMaterial({ color: 0x7d1a1c, roughness: 0.95 }), 0, 0.005, 6.5, false);

const WALL_Z = -5.3;
box(16, 9, 0.2, wallMat, 0, 4.5, WALL_Z, false);
box(16, 2.2, 0.12, darkWood, 0, 1.1, WALL_Z + 0.16, false);
box(16, 0.12, 0.22, railMat, 0, 2.25, WALL_Z + 0.2, false);
for (let i = -7; i <= 7; i++) box(0.06, 1.7, 0.04, railMat, i * 1.05, 1.05, WALL_Z + 0.24, false);

const windowMat = new THREE.MeshBasicMaterial({ color: new THREE.Color(0xffd59a).multiplyScalar(1.05) });
for (const x of [-2.7, 2.7]) {
  box(1.5, 3.6, 0.05, windowMat, x, 4.6, WALL_Z + 0.12, false);
  box(1.7, 0.14, 0.18, darkWood, x, 2.75, WALL_Z + 0.18, false);
  box(0.08, 3.6, 0.1, darkWood, x, 4.6, WALL_Z + 0.16, false);
  box(1.5, 0.08, 0.1, darkWood, x, 5.2, WALL_Z + 0.16, false);
}

// A medallion above the bench: our own drawing of a balance.
function medallionTexture() {
  const c = document.createElement("canvas");
  c.width = c.height = 512;
  const g = c.getContext("2d");
  g.fillStyle = "#3a1c0d";
  g.beginPath();
  g.arc(256, 256, 250, 0, Math.PI * 2);
  g.fill();
  g.strokeStyle = "#e2b25c";
  g.lineWidth = 14;
  g.beginPath();
  g.arc(256, 256, 220, 0, Math.PI * 2);
  g.stroke();
  g.lineWidth = 12;
  g.lineCap = "round";
  g.beginPath();
  g.moveTo(256, 120);
  g.lineTo(256, 380);
  g.moveTo(150, 170);
  g.lineTo(362, 170);
  g.moveTo(190, 390);
  g.lineTo(322, 390);
  g.stroke();
  for (const x of [150, 362]) {
    g.beginPath();
    g.moveTo(x, 170);
    g.lineTo(x - 50, 280);
    g.moveTo(x, 170);
    g.lineTo(x + 50, 280);
    g.stroke();
    g.beginPath();
    g.arc(x, 280, 52, 0, Math.PI);
    g.fillStyle = "#e2b25c";
    g.fill();
  }
  const t = new THREE.CanvasTexture(c);
  t.colorSpace = THREE.SRGBColorSpace;
  return t;
}
const medallion = new THREE.Mesh(new THREE.CircleGeometry(0.75, 64), new THREE.MeshStandardMaterial({ map: medallionTexture(), roughness: 0.4, metalness: 0.3 }));
medallion.position.set(0, 4.75, WALL_Z + 0.12);
medallion.renderOrder = nearFirst(medallion.position.z);
scene.add(medallion);

// The judge's bench and an empty high-backed chair.
box(4.2, 2.5, 1.0, woodMat, 0, 1.25, -4.1);
box(4.4, 0.1, 1.15, railMat, 0, 2.55, -4.1);
box(1.0, 1.4, 0.12, leather, 0, 3.15, -4.75);
box(1.1, 0.12, 0.2, railMat, 0, 3.9, -4.75);
const gavel = new THREE.Group();
const head = new THREE.Mesh(new THREE.CylinderGeometry(0.07, 0.07, 0.28, 20), railMat);
head.rotation.z = Math.PI / 2;
gavel.add(head);
const handle = new THREE.Mesh(new THREE.CylinderGeometry(0.022, 0.022, 0.4, 12), woodMat);
handle.rotation.x = Math.PI / 2;
handle.position.z = 0.2;
gavel.add(handle);
gavel.position.set(1.3, 2.67, -3.8);
gavel.rotation.y = 0.5;
gavel.traverse((o) => (o.castShadow = true));
inOrder(gavel);
scene.add(gavel);

// The jury box: three stepped tiers of four seats behind a panelled front.
const SEAT_X = [-1.11, -0.37, 0.37, 1.11];
const ROWS = [
  { z: -0.7, floor: 0.2 },
  { z: -1.6, floor: 0.75 },
  { z: -2.5, floor: 1.3 },
];
for (const row of ROWS) box(3.2, row.floor, 0.9, darkWood, 0, row.floor / 2, row.z);
box(3.2, 1.25, 0.14, woodMat, 0, 0.62, 0);
box(3.35, 0.1, 0.26, railMat, 0, 1.27, 0);
for (let i = 0; i < 4; i++) box(0.6, 0.85, 0.03, darkWood, SEAT_X[i], 0.62, 0.085, false);
for (const x of [-1.66, 1.66]) {
  box(0.14, 1.3, 3.2, woodMat, x, 0.65, -1.5);
  box(0.14, 1.0, 2.2, woodMat, x, 1.8, -2.0);
  box(0.14, 0.9, 1.2, woodMat, x, 2.75, -2.5);
  box(0.2, 0.1, 3.25, railMat, x, 1.32, -1.5);
}
for (const row of ROWS) {
  for (const x of SEAT_X) {
    box(0.56, 0.1, 0.5, leather, x, row.floor + 0.45, row.z);
    box(0.56, 0.5, 0.1, leather, x, row.floor + 0.72, row.z - 0.27);
    box(0.06, 0.45, 0.06, railMat, x - 0.22, row.floor + 0.22, row.z + 0.18);
    box(0.06, 0.45, 0.06, railMat, x + 0.22, row.floor + 0.22, row.z + 0.18);
  }
}
for (const x of [-1.7, 1.7]) box(0.16, 0.3, 0.16, brass, x, 1.42, 0.02, false);
addStatics();

// The jurors: twelve round, clay-coloured characters of our own design.
const eyeMat = new THREE.MeshBasicMaterial({ color: 0x1b0d07 });
const cheekMat = new THREE.MeshBasicMaterial({ color: 0xf2a08a });
const tieMat = new THREE.MeshStandardMaterial({ color: 0x2a1a3a, roughness: 0.5 });
const collarMat = new THREE.MeshStandardMaterial({ color: 0xfff4ea, roughness: 0.6 });
const jurors = [];
let n = 0;
for (let r = 0; r < ROWS.length; r++) {
  for (let s = 0; s < SEAT_X.length; s++) {
    const hue = 0.03 + (rand() - 0.5) * 0.02;
    const clay = new THREE.MeshStandardMaterial({ color: new THREE.Color().setHSL(hue, 0.8, 0.47 + (rand() - 0.5) * 0.05), roughness: 0.55 });
    const g = new THREE.Group();
    const bodyMesh = new THREE.Mesh(new THREE.CapsuleGeometry(0.2, 0.2, 8, 24), clay);
    bodyMesh.position.y = 0.3;
    bodyMesh.castShadow = true;
    g.add(bodyMesh);
    const collar = new THREE.Mesh(new THREE.TorusGeometry(0.13, 0.03, 10, 30), collarMat);
    collar.rotation.x = Math.PI / 2;
    collar.position.y = 0.55;
    g.add(collar);
    const tie = new THREE.Mesh(new THREE.ConeGeometry(0.045, 0.2, 4), tieMat);
    tie.rotation.x = Math.PI;
    tie.position.set(0, 0.43, 0.19);
    g.add(tie);
    // The head is a plain sphere: only its face turns, so the shadows stay still once the
    // juror has landed.
    const headMesh = new THREE.Mesh(new THREE.SphereGeometry(0.2, 32, 24), clay);
    headMesh.position.y = 0.72;
    headMesh.castShadow = true;
    g.add(headMesh);
    const headGroup = new THREE.Group();
    headGroup.position.y = 0.72;
    const eyes = [];
    for (const ex of [-0.07, 0.07]) {
      const e = new THREE.Mesh(new THREE.SphereGeometry(0.028, 12, 10), eyeMat);
      e.position.set(ex, 0.03, 0.182);
      e.scale.set(0.8, 1.3, 0.6);
      headGroup.add(e);
      eyes.push(e);
      const ch = new THREE.Mesh(new THREE.SphereGeometry(0.03, 10, 8), cheekMat);
      ch.position.set(ex * 1.55, -0.04, 0.17);
      ch.scale.set(1, 0.6, 0.4);
      headGroup.add(ch);
    }
    g.add(headGroup);
    const row = ROWS[r];
    g.position.set(SEAT_X[s], row.floor + 0.5, row.z - 0.02);
    g.scale.setScalar(0);
    inOrder(g);
    scene.add(g);
    // front row centre first, then outwards and up, with a seeded shuffle so it feels lively
    const order = Math.abs(s - 1.5) + r * 1.6 + rand() * 1.2;
    jurors.push({ g, headGroup, eyes, baseY: g.position.y, order, phase: rand() * Math.PI * 2, blink: 20 + Math.floor(rand() * 60), index: n++ });
  }
}
jurors
  .slice()
  .sort((a, b) => a.order - b.order)
  .forEach((j, i) => (j.start = 1 + i * 4.6));

// Light: warm windows behind, a soft key from the front, a cool fill.
scene.add(new THREE.HemisphereLight(0xffe2c0, 0x2a1408, 0.7));
const key = new THREE.DirectionalLight(0xfff0dc, 2.4);
key.position.set(-2.5, 9, 7);
key.target.position.set(0, 0.8, -1.5);
key.castShadow = true;
key.shadow.mapSize.set(1024, 1024);
key.shadow.camera.left = -6;
key.shadow.camera.right = 6;
key.shadow.camera.top = 6;
key.shadow.camera.bottom = -6;
key.shadow.camera.near = 1;
key.shadow.camera.far = 25;
key.shadow.bias = -0.0008;
key.shadow.radius = 4;
scene.add(key, key.target);
const back = new THREE.PointLight(0xffc47a, 14, 14, 1.6);
back.position.set(0, 4.2, -3.9);
scene.add(back);
const fill = new THREE.DirectionalLight(0x9fb8ff, 0.45);
fill.position.set(5, 3, 4);
scene.add(fill);

const words = Array.from(document.querySelectorAll(".word")).map((node) => ({ node, frame: Number(node.dataset.frame) }));
const countEl = document.getElementById("count");
const dotEl = document.getElementById("dot");
const sessionEl = document.getElementById("session");
const markEl = document.getElementById("mark");
const verdictText = document.querySelector(".verdict span");

const first = jurors.reduce((a, b) => (a.start < b.start ? a : b));
const camFrom = { pos: new THREE.Vector3(first.g.position.x * 0.6 + 0.1, 1.45, 1.35), look: new THREE.Vector3(first.g.position.x * 0.6, 1.15, -0.7) };
const camTo = { pos: new THREE.Vector3(0, 3.3, 9.2), look: new THREE.Vector3(0, 1.7, -1.4) };
const look = new THREE.Vector3();
// What the shadow map was last drawn for: the jurors' sizes and heights.
let shadowsOf = "";

// The preview shows the frame much smaller than 1080 x 1920 (about a third of it across in the
// app's pane), and on a software GL the room costs what its pixels cost: inside a player's frame
// the room is drawn at the size it is shown at, with half as many again to spare, never above
// full size. Each frame that scales the one inside it down counts; a frame of another origin
// shows it as it is. A page of its own (a render's) always draws at full size.
function shownScale() {
  let scale = 1;
  let w = window;
  while (w.parent !== w) {
    let frame = null;
    try {
      frame = w.frameElement;
    } catch {
      // an ancestor of another origin: the frames above it are not ours to measure
    }
    if (!frame) break;
    const shown = frame.getBoundingClientRect().width;
    // a frame not laid out (hidden) says nothing of the size it will be shown at
    if (!(shown > 0)) return null;
    scale *= shown / w.innerWidth;
    w = w.parent;
  }
  return scale * window.devicePixelRatio;
}
function fitPixels() {
  if (window.parent === window || window.__HF_VIRTUAL_TIME__) return;
  const scale = shownScale();
  if (scale === null) return;
  // in quarters, so that a pane a few pixels wider or narrower keeps the same canvas
  const ratio = Math.min(1, Math.max(0.25, Math.ceil(scale * 1.5 * 4) / 4));
  if (ratio !== renderer.getPixelRatio()) renderer.setPixelRatio(ratio);
}

// Sets the scene and the page to `time` and draws the scene.
function show(time) {
  const f = clamp(time * FPS, 0, FRAMES);
  // Every text of this video is in the page; nothing is drawn as text into the scene.
  window.__canvasTexts = [];

  // the camera is already gliding back on the first frame and settles on the last
  const p = easeInOutCubic(span(f, -16, FRAMES));
  camera.position.lerpVectors(camFrom.pos, camTo.pos, p);
  camera.position.x += Math.sin(p * Math.PI) * 0.45;
  look.lerpVectors(camFrom.look, camTo.look, p);
  camera.lookAt(look);
  camera.rotation.z += Math.sin(p * Math.PI) * 0.015;

  let seated = 0;
  for (const j of jurors) {
    const q = span(f, j.start, j.start + 9);
    const s = q <= 0 ? 0 : easeOutBack(q);
    // A juror counts from the first frame it shows at a quarter of its size or more, so the
    // pill keeps step with the jurors in the picture (the first one fills the frame at once).
    if (s >= 0.25) seated++;
    const land = span(f, j.start + 6, j.start + 12);
    const squash = Math.sin(land * Math.PI) * 0.14;
    j.g.scale.set(s * (1 + squash), s * (1 - squash), s * (1 + squash));
    j.g.position.y = j.baseY + (1 - easeOutCubic(q)) * 0.7;
    const t = f - j.start;
    j.headGroup.rotation.z = Math.sin(t / 9 + j.phase) * 0.08 * span(f, j.start + 8, j.start + 20);
    j.headGroup.rotation.y = Math.sin(t / 13 + j.phase) * 0.18;
    const blink = Math.abs(f - j.start - j.blink) < 1.5 ? 0.15 : 1;
    for (const e of j.eyes) e.scale.y = 1.3 * blink;
  }

  countEl.textContent = String(seated).padStart(2, "0");
  dotEl.style.opacity = (0.55 + 0.45 * Math.abs(Math.cos(f / 9))).toFixed(3);
  const s = easeOutCubic(span(f, 0, 10));
  sessionEl.style.opacity = s.toFixed(3);
  // Transforms are dropped once an entrance ends: the browser keeps a layer's raster from the
  // frames before, so a lingering transform would make a frame depend on which frames came first.
  sessionEl.style.transform = s > 0 && s < 1 ? `translateY(${((1 - s) * 30).toFixed(1)}px)` : "none";
  sessionEl.toggleAttribute("data-layout-moving", s > 0 && s < 1);

  for (const w of words) {
    const q = span(f, w.frame, w.frame + 7);
    const e = easeOutBack(q);
    w.node.style.opacity = clamp(q * 2).toFixed(3);
    const moving = q > 0 && q < 1;
    w.node.style.transform = moving ? `translateY(${((1 - e) * 46).toFixed(1)}px) scale(${(0.86 + 0.14 * e).toFixed(4)})` : "none";
    w.node.style.filter = moving ? `blur(${((1 - easeOutCubic(q)) * 10).toFixed(2)}px)` : "none";
    w.node.toggleAttribute("data-layout-moving", moving);
  }
  const m = easeOutCubic(span(f, 64, 74));
  markEl.style.transform = m < 1 ? `scaleX(${m.toFixed(4)})` : "none";
  verdictText.style.color = m > 0.5 ? "#1c0f08" : "#fff8f1";

  const casters = jurors.map((j) => `${j.g.scale.x},${j.g.scale.y},${j.g.position.y}`).join(";");
  if (casters !== shadowsOf) {
    renderer.shadowMap.needsUpdate = true;
    shadowsOf = casters;
  }
  fitPixels();
  renderer.render(scene, camera);
}

// A player seeks more often than the page paints (the preview's clock and the runtime's both ask,
// often twice between two paints), and on a software GL each drawing of the room costs about a
// frame: in a player's frame, a seek only notes its time, and a task of its own shows the latest
// time once for all the seeks before it. Whoever waits for a seek to finish (through the runtime's
// waitUntil) waits for that task. A page of its own (a render's) or a hidden one (whose timers the
// browser slows down), or one under the engine's virtual clock (whose timers run when the engine
// says), shows each seek at once.
const inPlayer = () => window.parent !== window && document.visibilityState === "visible" && !window.__HF_VIRTUAL_TIME__;
let pending = null;
function draw(time) {
  if (!inPlayer()) {
    show(time);
    return null;
  }
  if (!pending) {
    let resolve;
    pending = { done: new Promise((r) => (resolve = r)), resolve: () => resolve() };
    setTimeout(flush, 0);
  }
  pending.time = time;
  return pending.done;
}
function flush() {
  const { time, resolve } = pending;
  pending = null;
  show(time);
  resolve();
}

window.addEventListener("hf-seek", (event) => {
  const d = event.detail;
  const done = draw(typeof d === "number" ? d : (d && d.time) || 0);
  if (done && d && typeof d.waitUntil === "function") d.waitUntil(done);
});
draw(0);

// A slow or broken font must never stop the video: wait for them for two seconds at most.
const fonts = Promise.all([document.fonts.load('800 112px "Inter"'), document.fonts.load('italic 600 112px "Lora"')]).catch(() => {});
await Promise.race([fonts, new Promise((resolve) => setTimeout(resolve, 2000))]);
draw(0);

// The timeline carries only the length: every frame is drawn from the time by show().
const tl = gsap.timeline({ paused: true });
tl.to({}, { duration: DURATION }, 0);
window.__timelines = window.__timelines || {};
window.__timelines["main"] = tl;
