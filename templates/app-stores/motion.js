import * as THREE from "./node_modules/three/build/three.module.min.js";

// Every timing below is a frame number at 30 fps; the video is 170 frames.
const FPS = 30;
const FRAMES = 170;
const DURATION = 5.667;

const clamp = (v, a = 0, b = 1) => Math.min(b, Math.max(a, v));
const span = (f, a, b) => clamp((f - a) / (b - a));
const easeOutCubic = (x) => 1 - Math.pow(1 - x, 3);
const easeInOutCubic = (x) => (x < 0.5 ? 4 * x * x * x : 1 - Math.pow(-2 * x + 2, 3) / 2);
const easeOutBack = (x) => {
  const c1 = 1.9;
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
const rand = mulberry32(20240917);

// Two WebGL canvases: the phone's edges need antialiasing, and antialiasing costs for every pixel
// of its canvas, drawn or not, so the phone has a multisampled canvas of its own that covers only
// the place it moves through, over the whole frame's canvas with the soft sparkles and shadow,
// which need none. The phone's canvas lies just above the other, so nothing else comes between.
const canvas = document.getElementById("stage");
const phoneCanvas = document.createElement("canvas");
canvas.after(phoneCanvas);
// A page of its own (a render's) keeps its drawing for the engine to read back. In a player's
// frame it does not: WebKitGTK, compositing a canvas without multisampling that keeps its
// drawing, showed it half drawn or not at all in many paints.
function webgl(target, antialias) {
  const r = new THREE.WebGLRenderer({ canvas: target, antialias, alpha: true, preserveDrawingBuffer: window.parent === window });
  r.setPixelRatio(1);
  r.setClearColor(0x000000, 0);
  r.toneMapping = THREE.ACESFilmicToneMapping;
  r.toneMappingExposure = 1.05;
  return r;
}
const backdropRenderer = webgl(canvas, false);
backdropRenderer.setSize(1080, 1920, false);
// In a player's frame the phone is drawn at half as many pixels again as it is shown at
// (fitPixels), and the browser's scaling down smooths its edges as multisampling would; a
// software GL shades each of its samples, so only a page of its own (a render's) multisamples.
const renderer = webgl(phoneCanvas, window.parent === window);

const scene = new THREE.Scene();
const backdrop = new THREE.Scene();
const camera = new THREE.PerspectiveCamera(30, 1080 / 1920, 0.1, 100);
camera.position.set(0, 0.1, 6.2);
camera.lookAt(0, -0.05, 0);

// A small studio of soft light panels, prefiltered once, gives the metal and glass something to reflect.
function studioScene() {
  const env = new THREE.Scene();
  env.add(new THREE.Mesh(new THREE.BoxGeometry(12, 12, 12), new THREE.MeshBasicMaterial({ color: 0x120f2a, side: THREE.BackSide })));
  const panel = (hex, power, pos, w, h) => {
    const m = new THREE.Mesh(new THREE.PlaneGeometry(w, h), new THREE.MeshBasicMaterial({ color: new THREE.Color(hex).multiplyScalar(power), side: THREE.DoubleSide }));
    m.position.set(pos[0], pos[1], pos[2]);
    m.lookAt(0, 0, 0);
    env.add(m);
  };
  panel(0xffffff, 6, [-4, 2.5, 3], 3, 5);
  panel(0xb9a8ff, 4, [4.5, 1, 1], 2, 6);
  panel(0xff8fc8, 3, [0, -4, -3], 6, 2);
  panel(0x8fd0ff, 3, [2, 5, -3], 4, 1.5);
  return env;
}

// Prefiltering draws some twenty blur passes, the largest of which take a software GL a good
// part of a second each: here it runs as steps (a generator that yields between them), which a
// player's frame spreads over tasks of their own (see startSteps). three.js's PMREMGenerator is
// asked for its passes, in order and with their arguments, without drawing them; each is then
// drawn in bands of rows: a band only narrows the scissor of the same draw, so every pixel comes
// out as the whole pass would have made it.
const BAND_PIXELS = 32768;
function* prefiltered(env, sigma) {
  const pmrem = new THREE.PMREMGenerator(renderer);
  const passes = [];
  const recording = ["_sceneToCubeUV", "_halfBlur"];
  if (recording.some((name) => typeof pmrem[name] !== "function") || typeof pmrem._cleanup !== "function") {
    // another three.js than the one this was written for: all at once, as it was meant to
    const texture = pmrem.fromScene(env, sigma).texture;
    pmrem.dispose();
    return texture;
  }
  for (const name of recording) pmrem[name] = (...args) => passes.push({ name, args, autoClear: renderer.autoClear });
  const target = pmrem.fromScene(env, sigma);
  for (const name of recording) delete pmrem[name];
  // fromScene ended by taking the scissor off the target; its passes count on it
  target.scissorTest = true;
  const render = renderer.render;
  const autoClear = renderer.autoClear;
  for (const { name, args, autoClear: clears } of passes) {
    if (name === "_sceneToCubeUV") {
      pmrem._sceneToCubeUV(...args);
      yield;
      continue;
    }
    const [, targetOut, , lodOut] = args;
    const size = pmrem._sizeLods?.[lodOut] ?? 256;
    const bands = Math.max(1, Math.ceil((6 * size * size) / BAND_PIXELS));
    for (let band = 0; band < bands; band++) {
      renderer.render = (object, camera) => {
        const scissor = targetOut.scissor;
        const full = scissor.clone();
        const y0 = Math.floor((full.w * band) / bands);
        const y1 = Math.floor((full.w * (band + 1)) / bands);
        scissor.set(full.x, full.y + y0, full.z, y1 - y0);
        renderer.setRenderTarget(targetOut);
        render.call(renderer, object, camera);
        scissor.copy(full);
      };
      renderer.autoClear = clears;
      pmrem._halfBlur(...args);
      renderer.autoClear = autoClear;
      renderer.render = render;
      yield;
    }
  }
  pmrem._cleanup(target);
  pmrem.dispose();
  return target.texture;
}

const key = new THREE.DirectionalLight(0xffffff, 1.6);
key.position.set(-3, 4, 5);
scene.add(key);
const rim = new THREE.DirectionalLight(0xff9ad0, 1.4);
rim.position.set(4, 1, -3);
scene.add(rim);
const ambient = new THREE.AmbientLight(0x8070ff, 0.35);
scene.add(ambient);

function roundedShape(w, h, r) {
  const s = new THREE.Shape();
  const x = -w / 2;
  const y = -h / 2;
  s.moveTo(x + r, y);
  s.lineTo(x + w - r, y);
  s.absarc(x + w - r, y + r, r, -Math.PI / 2, 0, false);
  s.lineTo(x + w, y + h - r);
  s.absarc(x + w - r, y + h - r, r, 0, Math.PI / 2, false);
  s.lineTo(x + r, y + h);
  s.absarc(x + r, y + h - r, r, Math.PI / 2, Math.PI, false);
  s.lineTo(x, y + r);
  s.absarc(x + r, y + r, r, Math.PI, Math.PI * 1.5, false);
  return s;
}

function roundedPlane(w, h, r) {
  const g = new THREE.ShapeGeometry(roundedShape(w, h, r), 24);
  const pos = g.attributes.position;
  const uv = g.attributes.uv;
  for (let i = 0; i < uv.count; i++) uv.setXY(i, pos.getX(i) / w + 0.5, pos.getY(i) / h + 0.5);
  return g;
}

// The app on the screen, drawn on a 2D canvas: once at load, and again once the font is in
// (canvas text does not load a font by itself). Every text drawn on it is kept with its box in
// the canvas's pixels, so each frame can say where the texts land on the video.
const UI = "'Inter', sans-serif";
const screenTexts = [];
const weekBars = Array.from({ length: 7 }, () => 40 + rand() * 110);
function drawScreen(c) {
  const w = c.width;
  const h = c.height;
  const g = c.getContext("2d");
  screenTexts.length = 0;
  g.fillText = (text, x, y) => {
    CanvasRenderingContext2D.prototype.fillText.call(g, text, x, y);
    const m = g.measureText(text);
    screenTexts.push({ text, left: x - m.actualBoundingBoxLeft, right: x + m.actualBoundingBoxRight,
      top: y - m.actualBoundingBoxAscent, bottom: y + m.actualBoundingBoxDescent });
  };
  const bg = g.createLinearGradient(0, 0, 0, h);
  bg.addColorStop(0, "#191447");
  bg.addColorStop(1, "#0d0a26");
  g.fillStyle = bg;
  g.fillRect(0, 0, w, h);
  const blob = g.createRadialGradient(w * 0.8, h * 0.12, 10, w * 0.8, h * 0.12, w * 0.9);
  blob.addColorStop(0, "rgba(255,120,190,0.45)");
  blob.addColorStop(1, "rgba(255,120,190,0)");
  g.fillStyle = blob;
  g.fillRect(0, 0, w, h);

  const rr = (x, y, ww, hh, r) => {
    g.beginPath();
    g.roundRect(x, y, ww, hh, r);
  };
  // status bar
  g.fillStyle = "#fff";
  g.font = `600 26px ${UI}`;
  g.textBaseline = "middle";
  g.fillText("10:08", 44, 46);
  for (let i = 0; i < 4; i++) g.fillRect(w - 170 + i * 12, 54 - i * 6, 8, 8 + i * 6);
  rr(w - 110, 34, 58, 26, 8);
  g.strokeStyle = "rgba(255,255,255,0.8)";
  g.lineWidth = 3;
  g.stroke();
  rr(w - 106, 38, 42, 18, 5);
  g.fill();
  g.beginPath();
  g.arc(w / 2, 46, 15, 0, Math.PI * 2);
  g.fillStyle = "#000";
  g.fill();

  g.fillStyle = "rgba(230,225,255,0.7)";
  g.font = `500 28px ${UI}`;
  g.fillText("Good morning, Sam", 44, 130);
  g.fillStyle = "#fff";
  g.font = `800 64px ${UI}`;
  g.fillText("Today", 44, 190);

  // progress ring
  const cx = w / 2;
  const cy = 400;
  const R = 150;
  g.lineCap = "round";
  g.lineWidth = 30;
  g.strokeStyle = "rgba(255,255,255,0.09)";
  g.beginPath();
  g.arc(cx, cy, R, 0, Math.PI * 2);
  g.stroke();
  const ring = g.createLinearGradient(cx - R, cy - R, cx + R, cy + R);
  ring.addColorStop(0, "#8d7bff");
  ring.addColorStop(1, "#ff7eb6");
  g.strokeStyle = ring;
  g.beginPath();
  g.arc(cx, cy, R, -Math.PI / 2, -Math.PI / 2 + Math.PI * 2 * 0.72);
  g.stroke();
  g.textAlign = "center";
  g.fillStyle = "#fff";
  g.font = `800 84px ${UI}`;
  g.fillText("72%", cx, cy - 16);
  g.fillStyle = "rgba(230,225,255,0.65)";
  g.font = `500 20px ${UI}`;
  g.fillText("of your daily rhythm", cx, cy + 40);
  g.textAlign = "left";

  const rows = [
    ["Morning run", "5.2 km \u00b7 7:10", "#ff7eb6", true],
    ["Read 20 pages", "Chapter 4", "#8d7bff", true],
    ["Deep work", "2 of 3 blocks", "#4fc3ff", false],
  ];
  rows.forEach(([title, sub, color, done], i) => {
    const y = 610 + i * 128;
    rr(36, y, w - 72, 108, 26);
    g.fillStyle = "rgba(255,255,255,0.07)";
    g.fill();
    g.beginPath();
    g.arc(96, y + 54, 28, 0, Math.PI * 2);
    g.fillStyle = color;
    g.fill();
    g.fillStyle = "#fff";
    g.font = `700 32px ${UI}`;
    g.fillText(title, 146, y + 33);
    g.fillStyle = "rgba(230,225,255,0.6)";
    g.font = `500 24px ${UI}`;
    g.fillText(sub, 146, y + 81);
    g.beginPath();
    g.arc(w - 88, y + 54, 22, 0, Math.PI * 2);
    if (done) {
      g.fillStyle = "#43e6a8";
      g.fill();
      g.strokeStyle = "#0d0a26";
      g.lineWidth = 5;
      g.beginPath();
      g.moveTo(w - 99, y + 54);
      g.lineTo(w - 91, y + 62);
      g.lineTo(w - 77, y + 46);
      g.stroke();
    } else {
      g.strokeStyle = "rgba(255,255,255,0.35)";
      g.lineWidth = 4;
      g.stroke();
    }
  });

  // week chart, heights from the seeded generator (drawn once, so every drawing agrees)
  g.fillStyle = "rgba(230,225,255,0.7)";
  g.font = `600 26px ${UI}`;
  g.fillText("This week", 44, 1010);
  const days = "MTWTFSS";
  for (let i = 0; i < 7; i++) {
    const bh = weekBars[i];
    const x = 58 + i * ((w - 116) / 7);
    const grad = g.createLinearGradient(0, 1190 - bh, 0, 1190);
    grad.addColorStop(0, i === 4 ? "#ff7eb6" : "#8d7bff");
    grad.addColorStop(1, "rgba(141,123,255,0.25)");
    g.fillStyle = grad;
    rr(x, 1190 - bh, 44, bh, 12);
    g.fill();
    g.fillStyle = "rgba(230,225,255,0.5)";
    g.font = `600 22px ${UI}`;
    g.fillText(days[i], x + 14, 1220);
  }

  // tab bar
  rr(36, h - 120, w - 72, 92, 46);
  g.fillStyle = "rgba(255,255,255,0.1)";
  g.fill();
  for (let i = 0; i < 4; i++) {
    const x = 36 + (w - 72) * (i + 0.5) / 4;
    g.beginPath();
    g.arc(x, h - 74, i === 0 ? 20 : 14, 0, Math.PI * 2);
    g.fillStyle = i === 0 ? "#ff7eb6" : "rgba(255,255,255,0.45)";
    g.fill();
  }
  rr(w / 2 - 90, h - 18, 180, 8, 4);
  g.fillStyle = "rgba(255,255,255,0.6)";
  g.fill();
}

// The glass's sheen is lit on a layer of its own (see below); the lights shine on it too.
const SHEEN_LAYER = 1;
for (const light of [key, rim, ambient]) light.layers.enable(SHEEN_LAYER);

// The phone: our own generic handset, a rounded slab with a camera block on its back.
const W = 0.74;
const H = 1.54;
const D = 0.07;
const BEVEL = 0.022;
const FRONT = D / 2 + BEVEL;

const phone = new THREE.Group();
const tilt = new THREE.Group();
tilt.add(phone);
scene.add(tilt);

const body = new THREE.ExtrudeGeometry(roundedShape(W, H, 0.12), {
  depth: D,
  bevelEnabled: true,
  bevelThickness: BEVEL,
  bevelSize: BEVEL,
  bevelSegments: 8,
  curveSegments: 24,
});
body.translate(0, 0, -D / 2);
// Only the slab's rim is ever seen: its two flat lids lie under the front and back glass, and
// with antialiasing on, the software renderer shades every sample of them even there. The lids
// are the geometry's first group, its walls and bevels the second.
const walls = body.groups[1];
body.clearGroups();
body.setDrawRange(walls.start, walls.count);
const frameMat = new THREE.MeshStandardMaterial({ color: 0x8f86d6, metalness: 0.9, roughness: 0.28, envMapIntensity: 1.2 });
phone.add(new THREE.Mesh(body, frameMat));

const SW = W - 0.05;
const SH = H - 0.05;
// The black glass is only the border around the app: a ring whose hole stops a little inside the
// screen's edge (so no gap can open between them), rather than a slab shaded under the app.
function glassRing() {
  const outer = roundedShape(W + 0.02, H + 0.02, 0.13);
  outer.holes.push(roundedShape(SW - 0.008, SH - 0.008, 0.101));
  return new THREE.ShapeGeometry(outer, 24);
}
const glassFront = new THREE.Mesh(glassRing(), new THREE.MeshStandardMaterial({ color: 0x050409, roughness: 0.2, metalness: 0.2 }));
glassFront.position.z = FRONT + 0.001;
phone.add(glassFront);

const SCREEN_PX = [640, Math.round((640 * SH) / SW)];
const screenCanvas = document.createElement("canvas");
screenCanvas.width = SCREEN_PX[0];
screenCanvas.height = SCREEN_PX[1];
drawScreen(screenCanvas);
const screenTex = new THREE.CanvasTexture(screenCanvas);
screenTex.colorSpace = THREE.SRGBColorSpace;
screenTex.anisotropy = 4;
const screen = new THREE.Mesh(roundedPlane(SW, SH, 0.105), new THREE.MeshBasicMaterial({ map: screenTex, toneMapped: false }));
screen.position.z = FRONT + 0.002;
// The screen is drawn before the glass around it, which it covers but for the border: the depth
// test then skips the glass's lit pixels under the app instead of shading them for nothing.
screen.renderOrder = -1;
phone.add(screen);

// The studio's light sweeps across the glass as the phone turns. A flat glass mirrors the key
// light over its whole face at once, so a glossy one would flash white for a few frames:
// a little roughness spreads that into a sheen under which the app stays readable.
// That sheen is smooth across the glass, so its lighting (the costliest shading of the frame)
// is worked out at half the resolution, on a plane a little larger than the glass so that the
// texels along its edge are lit too, into a texture of linear light; the glass itself then only
// looks that light up, tone maps it and adds it, as the lit glass did.
const sheenLight = new THREE.WebGLRenderTarget(1080 / 2, 1920 / 2, { type: THREE.HalfFloatType });
const sheen = new THREE.Mesh(
  new THREE.PlaneGeometry(W + 0.1, H + 0.1),
  new THREE.MeshStandardMaterial({ color: 0x000000, roughness: 0.32, metalness: 0 })
);
sheen.layers.set(SHEEN_LAYER);
sheen.position.z = FRONT + 0.003;
phone.add(sheen);
const glare = new THREE.Mesh(
  roundedPlane(W + 0.02, H + 0.02, 0.13),
  new THREE.ShaderMaterial({
    uniforms: { sheenLight: { value: sheenLight.texture }, frameSize: { value: new THREE.Vector2(1080, 1920) } },
    vertexShader: "void main() { gl_Position = projectionMatrix * modelViewMatrix * vec4(position, 1.0); }",
    fragmentShader: `uniform sampler2D sheenLight;
      uniform vec2 frameSize;
      void main() {
        gl_FragColor = vec4(texture2D(sheenLight, gl_FragCoord.xy / frameSize).rgb, 0.6);
        #include <tonemapping_fragment>
        #include <colorspace_fragment>
      }`,
    transparent: true,
    depthWrite: false,
    blending: THREE.AdditiveBlending,
  })
);
glare.position.z = FRONT + 0.003;
phone.add(glare);

// Satin back glass with a soft diagonal sheen.
function backTexture() {
  const c = document.createElement("canvas");
  c.width = 256;
  c.height = 512;
  const g = c.getContext("2d");
  const grad = g.createLinearGradient(0, 0, 256, 512);
  grad.addColorStop(0, "#a394ff");
  grad.addColorStop(0.55, "#7b69e6");
  grad.addColorStop(1, "#5a47c9");
  g.fillStyle = grad;
  g.fillRect(0, 0, 256, 512);
  const t = new THREE.CanvasTexture(c);
  t.colorSpace = THREE.SRGBColorSpace;
  return t;
}
const backMat = new THREE.MeshStandardMaterial({ map: backTexture(), roughness: 0.3, metalness: 0.15 });
const back = new THREE.Mesh(roundedPlane(W + 0.02, H + 0.02, 0.13), backMat);
back.position.z = -FRONT - 0.001;
back.rotation.y = Math.PI;
phone.add(back);

const bump = new THREE.Group();
const bumpGeo = new THREE.ExtrudeGeometry(roundedShape(0.32, 0.32, 0.08), { depth: 0.018, bevelEnabled: true, bevelThickness: 0.008, bevelSize: 0.008, bevelSegments: 4, curveSegments: 16 });
bump.add(new THREE.Mesh(bumpGeo, new THREE.MeshStandardMaterial({ color: 0x6a58d8, roughness: 0.15 })));
const ringMat = new THREE.MeshStandardMaterial({ color: 0xc9c3ff, metalness: 1, roughness: 0.25 });
const lensMat = new THREE.MeshStandardMaterial({ color: 0x05040c, roughness: 0.05, metalness: 0.3 });
for (const [lx, ly] of [[-0.065, 0.065], [-0.065, -0.065], [0.075, 0.0]]) {
  const r = lx > 0 ? 0.03 : 0.052;
  const ring = new THREE.Mesh(new THREE.CylinderGeometry(r + 0.012, r + 0.012, 0.03, 40), ringMat);
  ring.rotation.x = Math.PI / 2;
  ring.position.set(lx, ly, 0.03);
  bump.add(ring);
  const lens = new THREE.Mesh(new THREE.CylinderGeometry(r, r, 0.032, 40), lx > 0 ? new THREE.MeshBasicMaterial({ color: 0xfff3cf }) : lensMat);
  lens.rotation.x = Math.PI / 2;
  lens.position.set(lx, ly, 0.032);
  bump.add(lens);
}
bump.rotation.y = Math.PI;
bump.position.set(W / 2 - 0.2, H / 2 - 0.2, -FRONT);
phone.add(bump);

for (const [y, h] of [[0.36, 0.16], [0.16, 0.12], [0.02, 0.12]]) {
  const side = y === 0.36 ? 1 : -1;
  const b = new THREE.Mesh(new THREE.BoxGeometry(0.02, h, 0.03), frameMat);
  b.position.set(side * (W / 2 + BEVEL + 0.006), y, 0);
  phone.add(b);
}

// Soft contact shadow under the phone.
function shadowTexture() {
  const c = document.createElement("canvas");
  c.width = c.height = 256;
  const g = c.getContext("2d");
  const grad = g.createRadialGradient(128, 128, 0, 128, 128, 128);
  grad.addColorStop(0, "rgba(0,0,0,0.55)");
  grad.addColorStop(1, "rgba(0,0,0,0)");
  g.fillStyle = grad;
  g.fillRect(0, 0, 256, 256);
  return new THREE.CanvasTexture(c);
}
const shadow = new THREE.Mesh(new THREE.PlaneGeometry(1.3, 0.34), new THREE.MeshBasicMaterial({ map: shadowTexture(), transparent: true, depthWrite: false }));
shadow.rotation.x = -Math.PI / 2;
shadow.position.y = -H / 2 - 0.22;
backdrop.add(shadow);

// Drifting sparkles behind the phone and, to its sides, in front of it, placed by the seeded
// generator: one drifting over the screen would read as a speck of dust on the app.
function dotTexture() {
  const c = document.createElement("canvas");
  c.width = c.height = 64;
  const g = c.getContext("2d");
  const grad = g.createRadialGradient(32, 32, 0, 32, 32, 32);
  grad.addColorStop(0, "rgba(255,255,255,1)");
  grad.addColorStop(0.3, "rgba(255,255,255,0.5)");
  grad.addColorStop(1, "rgba(255,255,255,0)");
  g.fillStyle = grad;
  g.fillRect(0, 0, 64, 64);
  return new THREE.CanvasTexture(c);
}
const SPARKS = 90;
const sparkBase = [];
for (let i = 0; i < SPARKS; i++) {
  const z = -2.5 + rand() * 3.5;
  const side = rand() < 0.5 ? -1 : 1;
  const x = z > -0.6 ? side * (0.66 + rand() * 1.04) : (rand() - 0.5) * 3.4;
  sparkBase.push({ x, y: (rand() - 0.5) * 5.2, z, speed: 0.04 + rand() * 0.12, phase: rand() * Math.PI * 2 });
}
const sparkGeo = new THREE.BufferGeometry();
sparkGeo.setAttribute("position", new THREE.Float32BufferAttribute(new Float32Array(SPARKS * 3), 3));
const sparks = new THREE.Points(sparkGeo, new THREE.PointsMaterial({ size: 0.05, map: dotTexture(), color: 0xd9ccff, transparent: true, depthWrite: false, blending: THREE.AdditiveBlending, sizeAttenuation: true }));
backdrop.add(sparks);

const el = (id) => document.getElementById(id);
const dom = { glow: el("glow"), tag: el("tag"), title: el("title"), subtitle: el("subtitle"), cardA: el("cardA"), cardB: el("cardB"), proof: el("proof"), cta: el("cta"), shine: el("shine") };

// Transforms are dropped once an entrance ends: the browser keeps a layer's raster from the
// frames before, so a lingering transform would make a frame depend on which frames came first.
// An element is marked as entering while it animates in (data-layout-moving).
function rise(node, f, start, len, dist = 50) {
  const p = easeOutCubic(span(f, start, start + len));
  node.style.opacity = p.toFixed(3);
  node.style.transform = p > 0 && p < 1 ? `translateY(${((1 - p) * dist).toFixed(1)}px)` : "none";
  node.toggleAttribute("data-layout-moving", p > 0 && p < 1);
}

function popCard(node, f, start, fromX, tiltDeg) {
  const p = span(f, start, start + 18);
  const s = 0.3 + 0.7 * easeOutBack(p);
  const float = Math.sin((f - start) / 14) * 8 * span(f, start + 10, start + 30);
  node.style.opacity = clamp(p * 3).toFixed(3);
  node.style.marginTop = `${float.toFixed(1)}px`;
  node.style.transform = p > 0 && p < 1 ? `translateX(${((1 - easeOutCubic(p)) * fromX).toFixed(1)}px) rotate(${(tiltDeg * (1 - easeOutCubic(p))).toFixed(2)}deg) scale(${s.toFixed(4)})` : "none";
  node.toggleAttribute("data-layout-moving", p > 0 && p < 1);
}

// The phone rises in, turns once and settles facing us; `intro` is how far it has risen.
function pose(f) {
  const intro = easeOutCubic(span(f, 0, 26));
  const turn = easeInOutCubic(span(f, 14, 150));
  phone.rotation.y = turn * Math.PI * 2;
  tilt.position.y = -0.17 - (1 - intro) * 0.9 + Math.sin(f / 22) * 0.025;
  tilt.rotation.x = -0.06 + Math.sin(turn * Math.PI) * 0.12;
  tilt.rotation.z = Math.sin(turn * Math.PI * 2) * 0.06;
  const sc = 0.82 + 0.18 * intro;
  tilt.scale.setScalar(sc);
  return intro;
}

// The phone's canvas: the box of pixels the phone covers over the whole video (its bounding box
// at every frame, through the camera), with two pixels to spare; a camera that sees only that box.
const phoneCamera = camera.clone();
function placePhoneCanvas() {
  const box = new THREE.Box3();
  const corner = new THREE.Vector3();
  camera.updateMatrixWorld();
  let x0 = Infinity, y0 = Infinity, x1 = -Infinity, y1 = -Infinity;
  for (let f = 0; f <= FRAMES; f++) {
    pose(f);
    tilt.updateMatrixWorld(true);
    box.setFromObject(tilt);
    for (let i = 0; i < 8; i++) {
      corner.set(i & 1 ? box.max.x : box.min.x, i & 2 ? box.max.y : box.min.y, i & 4 ? box.max.z : box.min.z).project(camera);
      x0 = Math.min(x0, ((corner.x + 1) / 2) * 1080); x1 = Math.max(x1, ((corner.x + 1) / 2) * 1080);
      y0 = Math.min(y0, ((1 - corner.y) / 2) * 1920); y1 = Math.max(y1, ((1 - corner.y) / 2) * 1920);
    }
  }
  // Even sizes, so that the sheen's half-resolution texels fall on whole pixel pairs.
  const left = Math.max(0, 2 * Math.floor(x0 / 2) - 2);
  const top = Math.max(0, 2 * Math.floor(y0 / 2) - 2);
  const width = Math.min(1080, 2 * Math.ceil(x1 / 2) + 2) - left;
  const height = Math.min(1920, 2 * Math.ceil(y1 / 2) + 2) - top;
  Object.assign(phoneCanvas.style, { position: "absolute", left: `${left}px`, top: `${top}px`, width: `${width}px`, height: `${height}px` });
  renderer.setSize(width, height, false);
  phoneCamera.setViewOffset(1080, 1920, left, top, width, height);
  phoneBox = { width, height };
  sizeSheen();
}
let phoneBox = null;
// The sheen's light at half the phone canvas's pixels, which the glass looks it up by.
function sizeSheen() {
  const ratio = renderer.getPixelRatio();
  const width = Math.round(phoneBox.width * ratio);
  const height = Math.round(phoneBox.height * ratio);
  sheenLight.setSize(Math.max(1, Math.round(width / 2)), Math.max(1, Math.round(height / 2)));
  glare.material.uniforms.frameSize.value.set(width, height);
}
placePhoneCanvas();

// The preview shows the frame much smaller than 1080 x 1920 (about a third of it across in the
// app's pane), and on a software GL a canvas costs what its pixels cost (the phone's, whose
// samples are all shaded, several times over): inside a player's frame both canvases are drawn
// at the size they are shown at, with half as many again to spare, never above full size. Each
// frame that scales the one inside it down counts; a frame of another origin shows it as it is.
// A page of its own (a render's) always draws at full size.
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
  // in quarters, so that a pane a few pixels wider or narrower keeps the same canvases
  const ratio = Math.min(1, Math.max(0.25, Math.ceil(scale * 1.5 * 4) / 4));
  if (ratio === renderer.getPixelRatio()) return;
  backdropRenderer.setPixelRatio(ratio);
  renderer.setPixelRatio(ratio);
  sizeSheen();
}

function draw(time) {
  const f = clamp(time * FPS, 0, FRAMES);
  const intro = pose(f);
  shadow.position.y = tilt.position.y - H / 2 - 0.2;
  shadow.material.opacity = intro;
  key.position.set(-3 + Math.sin(f / 40) * 1.5, 4, 5);

  const pos = sparkGeo.attributes.position;
  for (let i = 0; i < SPARKS; i++) {
    const s = sparkBase[i];
    const y = ((s.y + s.speed * (f / FPS) + 2.6) % 5.2) - 2.6;
    pos.setXYZ(i, s.x + Math.sin(f / 30 + s.phase) * 0.05, y, s.z);
  }
  pos.needsUpdate = true;
  sparks.material.opacity = 0.8 * span(f, 0, 20);

  dom.glow.style.opacity = (0.55 + 0.35 * intro + 0.1 * Math.sin(f / 12)).toFixed(3);
  rise(dom.tag, f, 2, 16, 30);
  rise(dom.title, f, 6, 20, 60);
  rise(dom.subtitle, f, 12, 20, 40);
  popCard(dom.cardA, f, 44, 260, -8);
  popCard(dom.cardB, f, 58, -260, 8);
  // The footer comes up with the headline, so the frame is built from top to bottom at once;
  // the call to action swells once the phone has turned and its shine sweeps across it.
  rise(dom.proof, f, 16, 18, 40);
  rise(dom.cta, f, 22, 20, 50);
  const pulse = span(f, 104, 124);
  if (pulse > 0 && pulse < 1) {
    const swell = Math.sin(pulse * Math.PI);
    dom.cta.style.transform = `scale(${(1 + 0.08 * swell).toFixed(4)})`;
    dom.cta.style.boxShadow = `rgba(140, 110, 255, ${(0.5 + 0.3 * swell).toFixed(3)}) 0 20px ${(50 + 40 * swell).toFixed(1)}px`;
  } else {
    dom.cta.style.boxShadow = "";
  }
  dom.shine.style.left = `${(-120 + 820 * easeInOutCubic(span(f, 128, 156))).toFixed(1)}px`;

  fitPixels();
  backdropRenderer.render(backdrop, camera);
  drawPhone();
  listScreenTexts(f < 26);
}

function drawPhone() {
  phoneCamera.layers.set(SHEEN_LAYER);
  renderer.setRenderTarget(sheenLight);
  renderer.render(scene, phoneCamera);
  phoneCamera.layers.set(0);
  renderer.setRenderTarget(null);
  renderer.render(scene, phoneCamera);
}

// Where the screen's texts land on the video this frame, for the layout check: each text's
// corners carried from the screen canvas through the phone and the camera. Nothing is listed
// while the screen is turned more than EDGE_ON away from us: its lines are then slivers, not
// texts, and their boxes (upright boxes around slanted slivers) would only cross each other.
// While it is turned more than a few degrees towards or away from us (or the phone is still
// rising in) its texts are entering or leaving.
const FACING = Math.cos((12 * Math.PI) / 180);
const EDGE_ON = Math.cos((60 * Math.PI) / 180);
const corner = new THREE.Vector3();
const normal = new THREE.Vector3();
const toCamera = new THREE.Vector3();
function listScreenTexts(rising) {
  window.__canvasTexts = [];
  normal.set(0, 0, 1).transformDirection(screen.matrixWorld);
  toCamera.setFromMatrixPosition(screen.matrixWorld).negate().add(camera.position).normalize();
  const facing = normal.dot(toCamera);
  if (facing <= EDGE_ON) return;
  const moving = rising || facing < FACING;
  for (const t of screenTexts) {
    let x0 = Infinity, y0 = Infinity, x1 = -Infinity, y1 = -Infinity;
    for (const [px, py] of [[t.left, t.top], [t.right, t.top], [t.left, t.bottom], [t.right, t.bottom]]) {
      corner.set((px / SCREEN_PX[0] - 0.5) * SW, (0.5 - py / SCREEN_PX[1]) * SH, 0).applyMatrix4(screen.matrixWorld).project(camera);
      const x = ((corner.x + 1) / 2) * 1080;
      const y = ((1 - corner.y) / 2) * 1920;
      x0 = Math.min(x0, x); y0 = Math.min(y0, y); x1 = Math.max(x1, x); y1 = Math.max(y1, y);
    }
    window.__canvasTexts.push({ text: t.text, x: x0, y: y0, w: x1 - x0, h: y1 - y0, moving });
  }
}

// The start's heavy steps: in a player's frame, the page it shares a thread with (the app's) gets
// its turn between any two of them (a message's task, which no timer clamp delays), and a seek's
// drawing waits for their end; a page of its own, a hidden one or one under the engine's virtual
// clock takes them at once, with no wait.
const inPlayer = () => window.parent !== window && document.visibilityState === "visible" && !window.__HF_VIRTUAL_TIME__;
const nextTask = () => new Promise((resolve) => {
  const channel = new MessageChannel();
  channel.port1.onmessage = () => resolve();
  channel.port2.postMessage(null);
});

// A software GL compiles a material's shaders when it is first drawn, a good fraction of a second
// for the phone's all together, and a texture drawn from a canvas is uploaded then too: in a
// player's frame each texture is uploaded and each material drawn once alone first, in steps of
// their own, with the canvases hidden so that none of these drawings is ever shown.
function* firstDraws() {
  fitPixels();
  pose(0);
  const canvases = [canvas, phoneCanvas];
  for (const c of canvases) c.style.visibility = "hidden";
  try {
    yield* eachMaterialAlone(backdrop, backdropRenderer, () => backdropRenderer.render(backdrop, camera));
    yield* eachMaterialAlone(scene, renderer, drawPhone);
  } finally {
    for (const c of canvases) c.style.visibility = "";
  }
}
function* eachMaterialAlone(root, drawer, drawIt) {
  const groups = new Map();
  root.traverse((o) => {
    if (!o.material) return;
    if (!groups.has(o.material)) groups.set(o.material, []);
    groups.get(o.material).push(o);
  });
  const all = [...groups.values()].flat();
  const shown = all.map((o) => o.visible);
  try {
    for (const [material, group] of groups) {
      if (material.map) {
        drawer.initTexture(material.map);
        yield;
      }
      for (const o of all) o.visible = group.includes(o);
      drawIt();
      yield;
    }
  } finally {
    all.forEach((o, i) => (o.visible = shown[i]));
  }
}

function* startSteps(sliced) {
  scene.environment = yield* prefiltered(studioScene(), 0.035);
  if (sliced) yield* firstDraws();
}
// While the steps run in a player's frame: the promise of their end.
let starting = null;
if (inPlayer()) {
  const contexts = [renderer.getContext(), backdropRenderer.getContext()];
  starting = (async () => {
    // the first step too in a task of its own, and the promise in `starting` before any ends
    await nextTask();
    try {
      for (const _ of startSteps(true)) {
        // the step's drawing done within it, not left for whichever step comes next to wait on
        for (const gl of contexts) gl.finish();
        await nextTask();
      }
    } catch (error) {
      // the page's error, as it would have been at once; the seeks waiting on the start go on
      queueMicrotask(() => {
        throw error;
      });
    } finally {
      starting = null;
    }
  })();
} else {
  for (const _ of startSteps(false));
}

// A player seeks more often than the page paints (its clock and the runtime's both ask, often
// twice between two paints), and each drawing of the phone costs a good part of a frame on a
// software GL: in a player's frame a seek only notes its time, and a task of its own draws the
// latest time once for all the seeks before it. Whoever waits for a seek to finish (through the
// runtime's waitUntil) waits for that task. A page of its own (a render's), a hidden one (whose
// timers the browser slows down) or one under the engine's virtual clock (whose timers run when
// the engine says) draws each seek at once.
let current = 0;
let pending = null;
function seekTo(time) {
  current = time;
  if (!starting && !inPlayer()) {
    draw(time);
    return null;
  }
  if (!pending) {
    let resolve;
    pending = { done: new Promise((r) => (resolve = r)) };
    const drawLatest = () => {
      pending = null;
      draw(current);
      resolve();
    };
    if (starting) starting.then(drawLatest);
    else setTimeout(drawLatest, 0);
  }
  return pending.done;
}
window.addEventListener("hf-seek", (event) => {
  const d = event.detail;
  const done = seekTo(typeof d === "number" ? d : (d && d.time) || 0);
  if (done && d && typeof d.waitUntil === "function") d.waitUntil(done);
});
seekTo(0);
document.fonts.load(`800 64px ${UI}`).then(() => {
  drawScreen(screenCanvas);
  screenTex.needsUpdate = true;
  seekTo(current);
}, () => {});

// The timeline carries only the length: every frame is drawn from the time by draw().
const tl = gsap.timeline({ paused: true });
tl.to({}, { duration: DURATION }, 0);
function registerTimeline() {
  window.__timelines = window.__timelines || {};
  window.__timelines["main"] = tl;
}
// A player plays once the timeline is there: while the start's steps run it comes when they end,
// so that the preview begins at the beginning.
if (starting) starting.then(registerTimeline);
else registerTimeline();
