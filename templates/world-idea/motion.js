import * as THREE from "./node_modules/three/build/three.module.min.js";

// Every timing below is a frame number at 30 fps; the video is 195 frames.
const FPS = 30;
const FRAMES = 195;
const DURATION = 6.5;

const clamp = (v, a = 0, b = 1) => Math.min(b, Math.max(a, v));
const span = (f, a, b) => clamp((f - a) / (b - a));
const mix = (a, b, p) => a + (b - a) * p;
const easeOutCubic = (x) => 1 - Math.pow(1 - x, 3);
const easeInOutCubic = (x) => (x < 0.5 ? 4 * x * x * x : 1 - Math.pow(-2 * x + 2, 3) / 2);
const easeOutBack = (x) => {
  const c1 = 1.7;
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
const rand = mulberry32(31415);

// Inside a player's frame the composition shares its thread with the app's page, and a start
// that held it for seconds would keep the page from answering a click. There the heavy start
// work runs in slices, each some 10 to 20 ms on a busy laptop, and the page gets its turn
// between them (through a message to ourselves: a timer would be clamped to 4 ms and more). A
// page of its own (a render's), a hidden one or one under the engine's virtual clock (whose
// timers run only when the engine says) does it all at once, in the same order, so the same
// pixels come of it.
const inPlayer = () => window.parent !== window && document.visibilityState === "visible" && !window.__HF_VIRTUAL_TIME__;
const sliced = inPlayer();
let turns = null;
function pageTurn() {
  turns ||= new MessageChannel();
  return new Promise((resolve) => {
    turns.port1.onmessage = resolve;
    turns.port2.postMessage(null);
  });
}
// Work written as a generator yields at the end of each slice (a count of rows: nothing here may
// read a clock, as a render must not depend on one); these run it to its end and return what it
// returns. Only a sliced start awaits: an await of anything at all would let other work in
// before the rest of the start.
function finishNow(steps) {
  for (;;) {
    const step = steps.next();
    if (step.done) return step.value;
  }
}
async function finishInSlices(steps) {
  for (;;) {
    const step = steps.next();
    if (step.done) return step.value;
    await pageTurn();
  }
}

const canvas = document.getElementById("stage");
// A page of its own (a render's) keeps its drawing for the engine to read back. In a player's
// frame it does not: WebKitGTK, compositing a canvas without multisampling that keeps its
// drawing, showed it half drawn or not at all in many paints.
const renderer = new THREE.WebGLRenderer({ canvas, antialias: false, alpha: true, preserveDrawingBuffer: window.parent === window });
renderer.setPixelRatio(1);
renderer.setSize(1080, 1920, false);
renderer.setClearColor(0x000000, 0);
renderer.toneMapping = THREE.ACESFilmicToneMapping;

const scene = new THREE.Scene();
const camera = new THREE.PerspectiveCamera(35, 1080 / 1920, 0.1, 100);

function canvasTexture(w, h, paint) {
  const c = document.createElement("canvas");
  c.width = w;
  c.height = h;
  paint(c.getContext("2d"), w, h);
  const t = new THREE.CanvasTexture(c);
  t.colorSpace = THREE.SRGBColorSpace;
  t.anisotropy = 4;
  return t;
}

function glowTexture(inner, outer) {
  const t = canvasTexture(256, 256, (g) => {
    const grad = g.createRadialGradient(128, 128, 0, 128, 128, 128);
    grad.addColorStop(0, inner);
    grad.addColorStop(0.25, outer);
    grad.addColorStop(1, "rgba(0,0,0,0)");
    g.fillStyle = grad;
    g.fillRect(0, 0, 256, 256);
  });
  t.colorSpace = THREE.NoColorSpace;
  // A soft round glow looks the same from any angle: anisotropic filtering, which the software
  // renderer pays for on every pixel of a sprite that fills the frame, would add nothing.
  t.anisotropy = 1;
  return t;
}

// Between the pieces of the start that hold the thread longest, the page gets its turn (see
// pageTurn).
if (sliced) await pageTurn();

// ---- stars ----
const STARS = 420;
const starPos = new Float32Array(STARS * 3);
for (let i = 0; i < STARS; i++) {
  starPos[i * 3] = (rand() - 0.5) * 40;
  starPos[i * 3 + 1] = (rand() - 0.5) * 60;
  starPos[i * 3 + 2] = -18 - rand() * 10;
}
const starGeo = new THREE.BufferGeometry();
starGeo.setAttribute("position", new THREE.BufferAttribute(starPos, 3));
const stars = new THREE.Points(starGeo, new THREE.PointsMaterial({ size: 0.16, map: glowTexture("rgba(255,255,255,1)", "rgba(200,220,255,0.35)"), transparent: true, depthWrite: false, blending: THREE.AdditiveBlending }));
scene.add(stars);

// ---- the Earth: the continents from coarse outlines, their coasts roughened by seeded 3D value
// noise sampled on the sphere (so there is no seam), coloured by climate, with clouds above ----
// Coarse outlines of the land, drawn into a mask, as [longitude, latitude] pairs; the coast's detail comes from noise.
const LAND = [
  // North America
  [-168,66,-162,70,-156,71.5,-140,70,-128,70.5,-115,68.5,-95,72,-88,68,-82,69,-86,66,-94,61,-93,58.5,-88,56.5,-82,52.5,-79,55,-77.5,60,-72,61.5,-65,60,-61,56,-56,52,-59,48,-65,47,-70,43,-74,40.5,-76,37,-76,35,-80,32,-81,28,-80,25.5,-82,27,-83,30,-88,30.3,-90,29,-94,29.5,-97,27,-97.5,22,-96,19,-91,18.5,-90,21.5,-87,21.5,-88,16,-84,15,-83,11,-79.5,9,-77.5,8,-80,7.5,-83,8.5,-86,11,-88,13.5,-92,14.5,-96,15.7,-101,17.5,-105.5,20.5,-109,25,-112,29,-114.7,31.5,-117,32.5,-120.5,34.5,-122.5,37.5,-124,40.5,-124,46,-124.7,48.4,-123,49,-127,50.5,-130,54.5,-134,57,-137,58.5,-141,60,-146,61,-150,61,-152,59,-157,57.5,-162,55,-158,58.5,-162,60,-165,62.5,-164,64.5],
  // Greenland
  [-73,78,-60,82,-35,83.5,-20,82,-18,77,-20,72,-25,69,-33,66.5,-40,64,-43,60,-48,61,-52,65,-54,69,-56,73,-66,76],
  // Baffin Island and Ellesmere
  [-80,63,-72,64,-62,66,-67,70,-78,72.5,-90,71,-84,68],
  [-90,77,-75,79,-62,82,-80,83,-95,80],
  [-118,70,-105,69,-100,72.5,-115,73],
  // South America
  [-77,8,-72,12,-68,11,-62,10.5,-60,8,-55,6,-51,4,-50,1,-48,-1,-44,-2.5,-39,-4,-35,-6,-35,-9,-37.5,-12.5,-39,-17,-40,-20,-42,-23,-45,-23.5,-48,-26,-49,-29,-51,-31,-53,-34,-57,-35,-57,-37.5,-62,-39,-62,-41,-65,-42,-64,-45,-67,-46.5,-66,-48,-69,-51,-68.5,-53,-71,-54,-74,-52.5,-75,-48,-74,-44,-73.5,-40,-73,-37,-71.5,-32,-71.5,-28,-70.5,-23,-70.2,-18.5,-72,-17,-76,-14,-78,-11,-80,-7,-81,-5,-80,-2,-80.5,0,-79.5,2,-78,3,-77.5,6],
  // Cuba and Hispaniola
  [-85,21.8,-82,23.2,-77.5,22,-74.2,20.2,-77.7,19.9,-80,21.8,-84,21.9],
  [-74.4,18.5,-72.5,19.9,-69,19.8,-68.4,18.6,-71.5,17.6],
  // Eurasia
  [-9,36.9,-9.5,39,-8.8,42,-9,43.2,-8,43.7,-2,43.4,-1.5,44.5,-1.2,46,-2.5,47.3,-4.7,48,-1.5,48.7,1,50,2.5,51,4,51.5,5,53,8,53.8,8.5,55.5,8.2,57,10.5,57.7,10.5,56,7,58,5,60.5,5,62,8,63.5,12,65.5,15,68,18,69.5,22,70.3,26,71,31,70.3,33,69.3,40,67.5,41,66.2,35,66,37,64.5,44,66,44,68.3,53,68.5,60,69,68,69,68,72.5,73,72.5,72,69,75,72,80,73.5,87,75,100,78,105,77.7,113,73.5,120,73,130,71,140,72.5,150,71.5,160,70,170,70,178,69.5,180,68.5,180,65,177,62.5,170,60,163.5,59.8,162,56.5,160,53,156.5,51,156,57,160,61.5,155,59.3,143,59.3,137,54,141,52,140,48,135,43.5,131,42.5,129.5,41,128,38.5,129.3,35.3,126.5,34.5,126.2,37.7,125,39.5,121.7,39,121.5,40.8,118,39.2,119,37,122.5,37.3,119.5,35,121,32,122,30,121,28,119.5,25.5,117,23.5,113.5,22.3,110,21.5,108,21.5,106.5,19.5,106,18,109,15,109,11.5,105,8.6,103,10.5,100,13.5,99.5,10,100.5,7,103.5,4,104,1.3,102,2.5,100.5,4.5,98.5,8,98.5,12,97.7,16.5,94.5,16,94,19,92,21.5,90,22,87,21.5,86.5,20,84,18,80.3,15.5,80.2,13,79.8,10.3,77.5,8,76.5,9.5,74.5,14,73,17,72.8,21,70.5,21,68.5,23.5,66.5,25.3,61.5,25.2,57.5,25.7,56.3,27,54,26.7,51.5,27.8,50,30,48,30,49.5,27,51.5,24.2,53.5,24,56,26,56.5,24.5,58.5,23.5,59.8,22.3,57.7,19,55.5,17.3,52,16,48.5,14,45,12.7,43.5,12.7,42.7,15,42.5,17.5,39,21.5,38.5,24,35.2,28,34.5,29.5,34.3,31.2,35.5,33.8,36,36.5,32.5,36.2,29,36.6,27,37.5,26.3,39.5,26.5,40.5,23,40,24,38,22,36.5,21,38.5,19.5,40,19.5,42,16,43.5,13.5,45.5,12.3,45,13.8,42.5,16,41.5,18.5,40.2,16.5,38.5,15.6,38,16,39.5,15.5,40,12,41.7,10.5,43,8.5,44.3,6,43.1,3.2,43.3,3.2,42,0.5,40.5,0,38.8,-0.8,37.6,-2.2,36.7,-5,36.4,-6,36.1,-7.5,37.2],
  // Chukotka, past the date line
  [-180,68.5,-175,67,-170,66,-172,64.5,-180,65],
  // Great Britain, Ireland, Iceland
  [-5.7,50,1.5,51,1.7,52.7,0,53.5,-0.5,54.5,-2,55.8,-1.8,57.5,-3,58.7,-5,58.6,-6.2,57.5,-5.5,56,-4.8,54.8,-3.3,54.4,-3,53.4,-4.5,53.2,-4.3,51.7,-5.3,51.7,-3.3,51.4],
  [-6,52,-6,54.3,-7.5,55.3,-10,54.2,-10,51.6],
  [-22.5,64,-24,65.5,-22,66.4,-16,66.5,-13.5,65.2,-18,63.4],
  // Novaya Zemlya, Svalbard
  [52,71,56,75,68,77,60,75,55,72],
  [11,78,17,80,27,80,22,77.5,16,76.5],
  // Africa and Madagascar
  [-5.9,35.8,-2,35.1,1,36.5,5,36.9,10,37.3,11,35.2,10,34,11.5,33.2,15.2,32.3,20,30.8,20,32.3,23,32.7,25,31.6,29,30.9,32.3,31.3,32.5,29.9,33.5,27,35.5,24,37.3,21,38.5,18,39.5,15.5,41.5,13.5,43.3,12.5,44,10.5,51,11.8,51.2,10.5,49,6,47,4.5,44,1.5,41.5,-1.7,39.5,-4.5,39,-7,40,-10.5,40.5,-15,38.5,-17.5,35.5,-21.5,35.5,-24,32.8,-26,32.5,-29,30,-31.5,27,-33.8,22,-34.3,18.5,-34.3,17.8,-32.5,15,-27,14.5,-22.5,11.8,-17.5,13.5,-12,12,-6,9.5,-1.5,9.5,3.5,8.5,4.5,5.5,4.2,2,6.3,-2,4.8,-7.5,4.4,-11.5,6.8,-13.5,9.5,-16.5,12.5,-17.5,14.7,-16.5,19,-17,21,-15,24.5,-13,27.5,-10,29.5,-9.7,32.5,-6.8,34],
  [49.3,-12,50.5,-15.5,49.5,-17.5,47.5,-24.9,45,-25.4,43.5,-22,44.3,-17,46.5,-15.8],
  // Sri Lanka, Japan, Taiwan, the Philippines
  [79.8,6.2,80,9.8,81.9,7.5,81.2,6.2],
  [130,31.5,131.5,31.5,132,33.8,135,33.5,136.8,34.3,139,34.8,140.8,35.7,141,38.3,142,39.5,141.4,41.4,140,40.7,139.8,39,138.5,37.8,136.8,37.2,135.5,35.6,133,35.5,131,34.3,130,33.5],
  [140,41.5,141.5,42.5,143.3,42,145.5,43.3,144.5,44,141.8,45.4,141.4,43.3],
  [120.2,22.8,121.5,25.2,122,24.5,120.8,22],
  [120.5,18.5,122.3,18.3,122,16,121.5,14,124,13,121,13.5,120.5,14.5,120,16.5],
  [122,7,126.5,7,126,9.5,125,9,123.5,8.5],
  // Indonesia and New Guinea
  [95.3,5.6,98,4,103.8,-1,106,-3,105.8,-5.8,104.5,-5.8,101.5,-2.5,98.5,1.5],
  [105.2,-6.8,106.5,-6,110,-6.8,112.5,-6.8,114.5,-7.7,114.5,-8.7,110,-8.2,106.5,-7.4],
  [109,1.5,111,2,114,4.5,117,7,119,5,117.5,3.5,118,1,117.5,-1,116.5,-3.8,114.5,-3.5,111,-3,110,-1.5],
  [119.5,-5.5,120.5,-2,121,1,124.8,1.5,122,-0.8,123,-5,121.5,-4.5,120.5,-5.6],
  [131,-1,134,-0.8,137,-1.5,141,-2.6,145.5,-4.5,147.5,-6.3,150,-10.5,147,-10,144,-7.8,141,-9,138,-8.3,137.5,-5,134,-4,132,-2.8],
  // Australia, Tasmania, New Zealand
  [113.5,-22,114,-26.5,115,-30.5,115,-34,118,-35,123.5,-34,126,-32.3,131,-31.5,135,-34.8,137.5,-33,138,-35.6,140,-37.8,143.5,-38.8,146.3,-39,150,-37.5,151.5,-33,153,-31,153.5,-28,153,-25,150.5,-22.5,149,-20.5,146,-18.5,145.5,-15,143.5,-14,142.5,-10.7,141.5,-13,141.5,-16.5,139.5,-17.5,136,-15.5,136.8,-12.3,132.5,-11.5,130,-13,129.5,-15,126,-14,122,-17.5,121,-19.5,117,-20.7],
  [144.7,-40.7,148.3,-40.9,147.9,-43.2,146,-43.6],
  [172.7,-34.5,175,-37,178.5,-37.7,177,-39.3,175,-41.5,174.7,-39.5,173.8,-39.2,174.5,-37],
  [172.7,-40.5,174.3,-41.7,172.8,-43.8,171,-45,169,-46.6,166.5,-46,168,-44,170.5,-42.8],
  // Antarctica
  [-180,-78,-150,-76,-120,-73.5,-100,-72.5,-75,-72.5,-62,-64,-58,-63.5,-64,-69,-60,-74,-40,-77.5,-20,-73,0,-70,30,-69.5,55,-67,75,-68.5,90,-66.5,120,-66.5,145,-67,165,-71,170,-74,180,-78,180,-90,-180,-90],
];
// Inland water cut back out of the land.
const WATER = [
  [-95,59,-94,61,-88,64,-82,64.5,-78,62.5,-77.5,60,-79,56,-82,52.5,-86,55.3,-92.5,57],
  [27.5,42,28,44.5,30,45.8,31.5,46.6,33.5,46,35,45.2,36.5,45.4,38.2,46.9,39.5,47,38,45.2,39.8,43.5,41.5,41.6,38,40.9,35,42,33,41.9,29.5,41.2,28,41.4],
  [47,45.5,49.5,46.5,52.5,45.5,51.3,44.5,52.5,42,53.8,40.5,53.5,38,54,37,51,36.7,49,38,49.5,40.4,47.5,42.5],
  [10.5,54.5,14,54,19,54.4,21,55.5,21,57,23.5,57.5,24,59.4,29,60,25,60.3,22.5,60,21.5,61,21.5,63.5,25,65.5,22,65.8,17.5,62.5,17,61,19,60,16.5,57,14.5,56,12.8,55.5],
];
// Dry land: deserts and steppes.
const DRY = [
  [-17,15,-17,28,-5,33,10,32,20,30,32,31,34,28,38,18,35,15,20,14,5,15],
  [36,30,48,30,56,24,55,17,45,13,39,19],
  [50,32,62,33,66,28,58,26],
  [55,40,75,45,85,42,75,37,60,35],
  [90,38,110,44,118,42,105,38,92,36],
  [117,-21,135,-18,146,-24,142,-32,130,-31,117,-30],
  [-118,35,-105,38,-100,30,-106,28,-114,30],
  [15,-20,25,-18,27,-27,18,-30,14,-24],
  [-71,-18,-68,-18,-68,-30,-70,-28],
  [-70,-40,-66,-40,-65,-50,-70,-50],
];

const perm = new Uint8Array(512);
{
  const p = Array.from({ length: 256 }, (_, i) => i);
  for (let i = 255; i > 0; i--) {
    const j = Math.floor(rand() * (i + 1));
    [p[i], p[j]] = [p[j], p[i]];
  }
  for (let i = 0; i < 512; i++) perm[i] = p[i & 255];
}
const lattice = (x, y, z) => perm[(perm[(perm[x & 255] + y) & 255] + z) & 255] / 255;
const smooth = (t) => t * t * (3 - 2 * t);
function noise3(x, y, z) {
  const xi = Math.floor(x);
  const yi = Math.floor(y);
  const zi = Math.floor(z);
  const u = smooth(x - xi);
  const v = smooth(y - yi);
  const w = smooth(z - zi);
  const l = (a, b, t) => a + (b - a) * t;
  return l(
    l(l(lattice(xi, yi, zi), lattice(xi + 1, yi, zi), u), l(lattice(xi, yi + 1, zi), lattice(xi + 1, yi + 1, zi), u), v),
    l(l(lattice(xi, yi, zi + 1), lattice(xi + 1, yi, zi + 1), u), l(lattice(xi, yi + 1, zi + 1), lattice(xi + 1, yi + 1, zi + 1), u), v),
    w
  );
}
function fbm(x, y, z, octaves) {
  let s = 0;
  let a = 0.5;
  let fr = 1;
  for (let o = 0; o < octaves; o++) {
    s += a * noise3(x * fr, y * fr, z * fr);
    a *= 0.5;
    fr *= 2.03;
  }
  return s;
}
const smoothstep = (a, b, x) => smooth(clamp((x - a) / (b - a)));

// A map of outlines drawn on a plate carree canvas and read back (white inside), softened by
// `blur` pixels (three box passes, close to a bell). Yields after each pass (see finishInSlices).
function* outlineMap(w, h, shapes, holes, blur) {
  const c = document.createElement("canvas");
  c.width = w;
  c.height = h;
  const g = c.getContext("2d", { willReadFrequently: true });
  g.fillStyle = "#000";
  g.fillRect(0, 0, w, h);
  const fill = (list, colour) => {
    g.fillStyle = colour;
    for (const pts of list) {
      g.beginPath();
      for (let i = 0; i < pts.length; i += 2) g.lineTo(((pts[i] + 180) / 360) * w, ((90 - pts[i + 1]) / 180) * h);
      g.closePath();
      g.fill();
    }
  };
  fill(shapes, "#fff");
  fill(holes, "#000");
  yield;
  const rgba = g.getImageData(0, 0, w, h).data;
  let data = new Float32Array(w * h);
  for (let i = 0; i < w * h; i++) data[i] = rgba[i * 4] / 255;
  yield;
  if (blur) {
    const tmp = new Float32Array(w * h);
    for (let pass = 0; pass < 3; pass++) {
      for (let y = 0; y < h; y++) {
        for (let x = 0; x < w; x++) {
          let sum = 0;
          for (let k = -blur; k <= blur; k++) sum += data[y * w + ((x + k + w) % w)];
          tmp[y * w + x] = sum / (2 * blur + 1);
        }
      }
      yield;
      for (let y = 0; y < h; y++) {
        for (let x = 0; x < w; x++) {
          let sum = 0;
          for (let k = -blur; k <= blur; k++) sum += tmp[clamp(y + k, 0, h - 1) * w + x];
          data[y * w + x] = sum / (2 * blur + 1);
        }
      }
      yield;
    }
  }
  // Bilinear read at a longitude and latitude, wrapping round the date line.
  return (lon, lat) => {
    const fx = (((lon + 180) / 360) * w - 0.5 + w) % w;
    const fy = clamp(((90 - lat) / 180) * h - 0.5, 0, h - 1);
    const x0 = Math.floor(fx);
    const y0 = Math.floor(fy);
    const x1 = (x0 + 1) % w;
    const y1 = Math.min(h - 1, y0 + 1);
    const tx = fx - x0;
    const ty = fy - y0;
    return mix(mix(data[y0 * w + x0], data[y0 * w + x1], tx), mix(data[y1 * w + x0], data[y1 * w + x1], tx), ty);
  };
}

// The colour of green land by latitude (degrees from the equator): rainforest, savanna,
// temperate green, taiga, tundra, blended between.
const BIOMES = [[0, 30, 86, 36], [12, 88, 116, 50], [28, 100, 122, 62], [45, 60, 106, 50], [58, 38, 80, 48], [66, 108, 110, 90], [74, 150, 150, 140]];
function biome(alat) {
  if (alat <= BIOMES[0][0]) return BIOMES[0].slice(1);
  for (let i = 0; i < BIOMES.length - 1; i++) {
    const [a0, ...c0] = BIOMES[i];
    const [a1, ...c1] = BIOMES[i + 1];
    if (alat <= a1) {
      const t = (alat - a0) / (a1 - a0);
      return [mix(c0[0], c1[0], t), mix(c0[1], c1[1], t), mix(c0[2], c1[2], t)];
    }
  }
  return BIOMES[BIOMES.length - 1].slice(1);
}

// Yields every few rows (see finishInSlices).
function* earthTextures() {
  const w = 2048;
  const h = 1024;
  const landAt = yield* outlineMap(1024, 512, LAND, WATER, 1);
  const shoreAt = yield* outlineMap(512, 256, LAND, WATER, 3);
  const dryAt = yield* outlineMap(256, 128, DRY, [], 2);
  const surface = document.createElement("canvas");
  surface.width = w;
  surface.height = h;
  const rough = document.createElement("canvas");
  rough.width = w / 2;
  rough.height = h / 2;
  const sg = surface.getContext("2d", { willReadFrequently: true });
  const rg = rough.getContext("2d", { willReadFrequently: true });
  const si = sg.createImageData(w, h);
  const ri = rg.createImageData(w / 2, h / 2);
  for (let y = 0; y < h; y++) {
    const lat = 90 - ((y + 0.5) / h) * 180;
    const cl = Math.cos((lat * Math.PI) / 180);
    const py = Math.sin((lat * Math.PI) / 180);
    for (let x = 0; x < w; x++) {
      const lon = ((x + 0.5) / w) * 360 - 180;
      const px = cl * Math.cos((lon * Math.PI) / 180);
      const pz = cl * Math.sin((lon * Math.PI) / 180);
      // Coasts: the outline is read through a gentle warp, and a fine noise frays its edge.
      const wx = fbm(px * 3 + 5, py * 3 + 1, pz * 3 + 9, 2) - 0.5;
      const wy = fbm(px * 3 + 17, py * 3 + 8, pz * 3 + 2, 2) - 0.5;
      const wl = lon + (wx * 5) / Math.max(0.25, cl);
      const wt = lat + wy * 4;
      const fine = fbm(px * 14 + 3, py * 14 + 3, pz * 14 + 3, 3) - 0.5;
      const land = landAt(wl, wt) + fine * 0.9;
      const tint = fbm(px * 6 + 30, py * 6 + 30, pz * 6 + 30, 2);
      const alat = Math.abs(lat);
      let r;
      let g;
      let b;
      let shiny;
      const ice = alat > 70 + tint * 12 || lat < -62 || (land > 0.5 && lon > -75 && lon < -12 && lat > 62);
      if (ice && (land > 0.5 || alat > 76 + tint * 8)) {
        r = 232; g = 240; b = 248; shiny = false;
      } else if (land > 0.5) {
        const grain = noise3(px * 48 + 7, py * 48 + 7, pz * 48 + 7);
        const dry = smoothstep(0.25, 0.7, dryAt(wl, wt) + (tint - 0.5) * 0.6 + (grain - 0.5) * 0.1);
        // Green by latitude, blended between climates and shifted by noise so no band shows.
        const band = biome(alat + (tint - 0.5) * 14);
        // Highlands and patches: a second noise browns and lightens the green here and there.
        const hill = smoothstep(0.5, 0.72, fbm(px * 9 + 60, py * 9 + 60, pz * 9 + 60, 2));
        const v = (0.8 + tint * 0.4) * (0.93 + grain * 0.14 * (1 - dry * 0.6));
        const sand = [mix(186, 214, tint), mix(150, 180, tint), mix(100, 124, tint)];
        r = mix(mix(band[0], 128, hill * 0.6), sand[0], dry) * v;
        g = mix(mix(band[1], 118, hill * 0.6), sand[1], dry) * v;
        b = mix(mix(band[2], 82, hill * 0.6), sand[2], dry) * v;
        shiny = false;
      } else {
        const shore = shoreAt(wl, wt);
        const deep = 1 - smoothstep(0.05, 0.5, shore);
        r = mix(28, 12, deep);
        g = mix(100, 44, deep);
        b = mix(152, 112, deep);
        shiny = true;
      }
      const k = (y * w + x) * 4;
      si.data[k] = r;
      si.data[k + 1] = g;
      si.data[k + 2] = b;
      si.data[k + 3] = 255;
      if (!(x & 1) && !(y & 1)) {
        const rk = ((y >> 1) * (w >> 1) + (x >> 1)) * 4;
        const v2 = shiny ? 120 : 235;
        ri.data[rk] = ri.data[rk + 1] = ri.data[rk + 2] = v2;
        ri.data[rk + 3] = 255;
      }
    }
    if ((y & 3) === 3) yield;
  }
  sg.putImageData(si, 0, 0);
  yield;
  rg.putImageData(ri, 0, 0);
  yield;

  // Clouds: swirled noise, thicker along the equator and the stormy middle latitudes, thin over
  // the dry belts.
  const cw = 1024;
  const ch = 512;
  const clouds = document.createElement("canvas");
  clouds.width = cw;
  clouds.height = ch;
  const cg = clouds.getContext("2d", { willReadFrequently: true });
  const ci = cg.createImageData(cw, ch);
  for (let y = 0; y < ch; y++) {
    const lat = 90 - ((y + 0.5) / ch) * 180;
    const cl = Math.cos((lat * Math.PI) / 180);
    const py = Math.sin((lat * Math.PI) / 180);
    const alat = Math.abs(lat);
    const belt = 0.07 * Math.exp(-((lat / 8) ** 2)) + 0.07 * Math.exp(-(((alat - 55) / 10) ** 2)) - 0.08 * Math.exp(-(((alat - 24) / 8) ** 2));
    for (let x = 0; x < cw; x++) {
      const lon = ((x + 0.5) / cw) * 360 - 180;
      const px = cl * Math.cos((lon * Math.PI) / 180);
      const pz = cl * Math.sin((lon * Math.PI) / 180);
      const sx = fbm(px * 2 + 40, py * 2 + 40, pz * 2 + 40, 2) - 0.5;
      const sz = fbm(px * 2 + 70, py * 2 + 70, pz * 2 + 70, 2) - 0.5;
      const c = fbm(px * 4 + sx * 2.4 + 11, py * 7 + 11, pz * 4 + sz * 2.4 + 11, 5) + belt;
      const k = (y * cw + x) * 4;
      ci.data[k] = ci.data[k + 1] = ci.data[k + 2] = 255;
      ci.data[k + 3] = Math.round(smoothstep(0.54, 0.74, c) * 225);
    }
    if ((y & 7) === 7) yield;
  }
  cg.putImageData(ci, 0, 0);

  // No anisotropic filtering: the software renderer pays for it on every pixel of the globe, and
  // where the ground is seen edge-on, at the rim, the atmosphere's glow covers it.
  const st = new THREE.CanvasTexture(surface);
  st.colorSpace = THREE.SRGBColorSpace;
  const rt = new THREE.CanvasTexture(rough);
  rt.colorSpace = THREE.NoColorSpace;
  const ct = new THREE.CanvasTexture(clouds);
  ct.colorSpace = THREE.SRGBColorSpace;
  return [st, rt, ct];
}

const [landTex, roughTex, cloudTex] = sliced ? await finishInSlices(earthTextures()) : finishNow(earthTextures());
const earth = new THREE.Group();
scene.add(earth);
const EARTH_R = 1.15;
const globe = new THREE.Mesh(new THREE.SphereGeometry(EARTH_R, 96, 64), new THREE.MeshStandardMaterial({ map: landTex, roughnessMap: roughTex, roughness: 1, metalness: 0 }));
// The axis leans in a group of its own, so the globe turns about its own axis without wobbling;
// it also leans a little towards the camera so the north shows.
const earthAxis = new THREE.Group();
earthAxis.rotation.set(0.22, 0, 0.36);
earth.add(earthAxis);
earthAxis.add(globe);
const cloudLayer = new THREE.Mesh(new THREE.SphereGeometry(EARTH_R * 1.012, 96, 64), new THREE.MeshStandardMaterial({ map: cloudTex, transparent: true, depthWrite: false, roughness: 1 }));
earthAxis.add(cloudLayer);
const atmosphere = new THREE.Mesh(
  new THREE.SphereGeometry(EARTH_R * 1.18, 64, 48),
  new THREE.ShaderMaterial({
    uniforms: { glowColor: { value: new THREE.Color(0x5ab4ff) }, strength: { value: 1 } },
    vertexShader: `
      varying vec3 vN;
      varying vec3 vV;
      void main() {
        vec4 mv = modelViewMatrix * vec4(position, 1.0);
        vN = normalize(normalMatrix * normal);
        vV = normalize(-mv.xyz);
        gl_Position = projectionMatrix * mv;
      }`,
    fragmentShader: `
      uniform vec3 glowColor;
      uniform float strength;
      varying vec3 vN;
      varying vec3 vV;
      void main() {
        float d = clamp(-dot(vN, vV) / 0.52, 0.0, 1.0);
        float a = pow(d, 3.0) * 0.85 * strength;
        gl_FragColor = vec4(glowColor * a, a);
      }`,
    side: THREE.BackSide,
    transparent: true,
    depthWrite: false,
    blending: THREE.AdditiveBlending,
  })
);
earth.add(atmosphere);
// Africa and Europe face the camera first, and the Atlantic turns in behind them.
const EARTH_TURN = -2.0;

const sun = new THREE.DirectionalLight(0xfff4e6, 3.2);
sun.position.set(-4, 2.5, 3);
scene.add(sun);
scene.add(new THREE.AmbientLight(0x405080, 0.5));

if (sliced) await pageTurn();

// ---- the light bulb ----
const bulb = new THREE.Group();
scene.add(bulb);
const profile = [];
for (let i = 0; i <= 48; i++) {
  const a = Math.PI / 2 - (i / 48) * (Math.PI / 2 + 0.85);
  profile.push(new THREE.Vector2(Math.max(0, Math.cos(a) * 0.62), Math.sin(a) * 0.62 + 0.62));
}
profile.push(new THREE.Vector2(0.36, 0.16), new THREE.Vector2(0.3, 0.08), new THREE.Vector2(0.27, -0.02));
const glassMat = new THREE.MeshStandardMaterial({ color: 0xffffff, roughness: 0.04, metalness: 0, transparent: true, opacity: 0.22, emissive: 0xffb347, emissiveIntensity: 0, depthWrite: false, side: THREE.DoubleSide });
const glass = new THREE.Mesh(new THREE.LatheGeometry(profile, 64), glassMat);
glass.renderOrder = 2;
bulb.add(glass);

const metal = new THREE.MeshStandardMaterial({ color: 0xcfd4de, metalness: 1, roughness: 0.28 });
for (let i = 0; i < 5; i++) {
  const ring = new THREE.Mesh(new THREE.TorusGeometry(0.27 - i * 0.006, 0.035, 14, 48), metal);
  ring.rotation.x = Math.PI / 2;
  ring.position.y = -0.06 - i * 0.075;
  bulb.add(ring);
}
const sleeve = new THREE.Mesh(new THREE.CylinderGeometry(0.265, 0.24, 0.36, 48), metal);
sleeve.position.y = -0.2;
bulb.add(sleeve);
const tip = new THREE.Mesh(new THREE.CylinderGeometry(0.16, 0.09, 0.12, 32), new THREE.MeshStandardMaterial({ color: 0x222228, roughness: 0.6 }));
tip.position.y = -0.44;
bulb.add(tip);

const filamentMat = new THREE.MeshBasicMaterial({ color: new THREE.Color(0x3a2a1a) });
const stemMat = new THREE.MeshStandardMaterial({ color: 0x8a8f99, metalness: 0.8, roughness: 0.4 });
for (const x of [-0.12, 0.12]) {
  const stem = new THREE.Mesh(new THREE.CylinderGeometry(0.008, 0.008, 0.5, 8), stemMat);
  stem.position.set(x, 0.3, 0);
  bulb.add(stem);
}
const coil = [];
for (let i = 0; i <= 120; i++) {
  const u = i / 120;
  const x = mix(-0.12, 0.12, u);
  const a = u * Math.PI * 2 * 9;
  coil.push(new THREE.Vector3(x, 0.56 + Math.sin(u * Math.PI) * 0.08 + Math.cos(a) * 0.022, Math.sin(a) * 0.022));
}
const filament = new THREE.Mesh(new THREE.TubeGeometry(new THREE.CatmullRomCurve3(coil), 240, 0.007, 6), filamentMat);
bulb.add(filament);

const halo = new THREE.Sprite(new THREE.SpriteMaterial({ map: glowTexture("rgba(255,236,190,1)", "rgba(255,170,60,0.45)"), transparent: true, depthWrite: false, blending: THREE.AdditiveBlending }));
halo.position.y = 0.6;
bulb.add(halo);
// Each ray runs from the middle of the texture for RAY_LENGTH pixels, rayWidth(i) wide on each side
// at its tip, turned RAY_TURN further than the one before.
const RAYS = 14;
const RAY_LENGTH = 250;
const RAY_TURN = (Math.PI * 2) / RAYS;
const rayWidth = (i) => 14 + (i % 3) * 6;
const raysTex = canvasTexture(512, 512, (g) => {
  g.translate(256, 256);
  for (let i = 0; i < RAYS; i++) {
    g.rotate(RAY_TURN);
    const grad = g.createLinearGradient(0, 0, RAY_LENGTH, 0);
    grad.addColorStop(0, "rgba(255,210,120,0.55)");
    grad.addColorStop(1, "rgba(255,210,120,0)");
    g.fillStyle = grad;
    g.beginPath();
    g.moveTo(0, 0);
    g.lineTo(RAY_LENGTH, -rayWidth(i));
    g.lineTo(RAY_LENGTH, rayWidth(i));
    g.closePath();
    g.fill();
  }
});
// Lit, the rays' sprite is taller than the frame, and most of it is the empty texture between
// the rays, which would still be read for every pixel. While the sprite is drawn large enough
// that only the texture's two finest levels are read, it is drawn on a shape that covers just the
// rays: a disc-like fan round the middle, where they all meet, and one quad along each ray beyond
// it, with RAY_MARGIN texels to spare on every side (filtering there reaches four), and the
// texture's own coordinates. The pieces share their edges and never overlap, so each pixel is
// still added once and no pixel of the frame changes.
const RAY_MARGIN = 9;
function raysShape() {
  const inner = 100;
  const outer = RAY_LENGTH + RAY_MARGIN;
  const spread = (i, r) => (rayWidth(i) * r) / RAY_LENGTH + RAY_MARGIN;
  const pos = [0, 0, 0];
  const at = (i, x, y) => {
    // The canvas turned by the ray's angle, its y downwards; the sprite's plane has its y upwards.
    const a = (i + 1) * RAY_TURN;
    const cx = x * Math.cos(a) - y * Math.sin(a);
    const cy = x * Math.sin(a) + y * Math.cos(a);
    pos.push(cx / 512, -cy / 512, 0);
    return pos.length / 3 - 1;
  };
  const index = [];
  const face = (a, b, c) => {
    // Front faces only are drawn: keep every triangle counter-clockwise on the plane.
    const ax = pos[a * 3], ay = pos[a * 3 + 1];
    const cross = (pos[b * 3] - ax) * (pos[c * 3 + 1] - ay) - (pos[b * 3 + 1] - ay) * (pos[c * 3] - ax);
    index.push(...(cross > 0 ? [a, b, c] : [a, c, b]));
  };
  const rim = [];
  for (let i = 0; i < RAYS; i++) {
    const lo = at(i, inner, -spread(i, inner));
    const hi = at(i, inner, spread(i, inner));
    const tipHi = at(i, outer, spread(i, outer));
    const tipLo = at(i, outer, -spread(i, outer));
    face(lo, hi, tipHi);
    face(lo, tipHi, tipLo);
    rim.push(lo, hi);
  }
  for (let k = 0; k < rim.length; k++) face(0, rim[k], rim[(k + 1) % rim.length]);
  const uv = [];
  for (let k = 0; k < pos.length; k += 3) uv.push(pos[k] + 0.5, pos[k + 1] + 0.5);
  const geo = new THREE.BufferGeometry();
  geo.setAttribute("position", new THREE.Float32BufferAttribute(pos, 3));
  geo.setAttribute("uv", new THREE.Float32BufferAttribute(uv, 2));
  geo.setIndex(index);
  return geo;
}
const raysFan = raysShape();
// The rays always face the camera, as sprites do: see glowTexture.
raysTex.anisotropy = 1;
const rays = new THREE.Sprite(new THREE.SpriteMaterial({ map: raysTex, transparent: true, depthWrite: false, blending: THREE.AdditiveBlending }));
rays.position.y = 0.6;
const raysQuad = rays.geometry;
// The rays' size in the world from which the fan is used: about 430 pixels of the frame (the camera
// is 8 to 8.4 from them) for a texture of 512, so its two finest levels are read, no coarser.
const RAYS_FAN_FROM = 1.2;
bulb.add(rays);
const bulbLight = new THREE.PointLight(0xffb85c, 0, 8, 1.5);
bulbLight.position.y = 0.6;
bulb.add(bulbLight);

if (sliced) await pageTurn();

// ---- the laptop and the phone ----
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
  const g = new THREE.ShapeGeometry(roundedShape(w, h, r), 16);
  const pos = g.attributes.position;
  const uv = g.attributes.uv;
  for (let i = 0; i < uv.count; i++) uv.setXY(i, pos.getX(i) / w + 0.5, pos.getY(i) / h + 0.5);
  return g;
}
const alu = new THREE.MeshStandardMaterial({ color: 0xc9ccd6, metalness: 0.85, roughness: 0.35 });
const devices = new THREE.Group();
scene.add(devices);

const LW = 2.3;
const LD = 1.55;
const laptop = new THREE.Group();
laptop.position.x = -0.18;
devices.add(laptop);
const baseGeo = new THREE.ExtrudeGeometry(roundedShape(LW, LD, 0.08), { depth: 0.06, bevelEnabled: true, bevelThickness: 0.012, bevelSize: 0.012, bevelSegments: 3, curveSegments: 10 });
baseGeo.rotateX(-Math.PI / 2);
const base = new THREE.Mesh(baseGeo, alu);
laptop.add(base);
const keyTex = canvasTexture(1024, 512, (g, w, h) => {
  g.fillStyle = "#b9bcc6";
  g.fillRect(0, 0, w, h);
  g.fillStyle = "#1d1f26";
  g.beginPath();
  g.roundRect(60, 24, w - 120, 300, 16);
  g.fill();
  g.fillStyle = "#2c2f38";
  for (let r = 0; r < 5; r++) {
    for (let c = 0; c < 14; c++) {
      g.beginPath();
      g.roundRect(74 + c * 63, 36 + r * 57, 55, 49, 7);
      g.fill();
    }
  }
  g.fillStyle = "#a9adb8";
  g.beginPath();
  g.roundRect(w / 2 - 190, 350, 380, 140, 14);
  g.fill();
});
const deck = new THREE.Mesh(new THREE.PlaneGeometry(LW - 0.08, LD - 0.08), new THREE.MeshStandardMaterial({ map: keyTex, roughness: 0.6, metalness: 0.2 }));
deck.rotation.x = -Math.PI / 2;
deck.position.y = 0.075;
laptop.add(deck);

const lid = new THREE.Group();
lid.position.set(0, 0.06, -LD / 2);
laptop.add(lid);
const lidGeo = new THREE.ExtrudeGeometry(roundedShape(LW, LD, 0.08), { depth: 0.035, bevelEnabled: true, bevelThickness: 0.008, bevelSize: 0.008, bevelSegments: 3, curveSegments: 10 });
lidGeo.translate(0, LD / 2, -0.04);
lid.add(new THREE.Mesh(lidGeo, alu));
const bezel = new THREE.Mesh(roundedPlane(LW - 0.02, LD - 0.02, 0.07), new THREE.MeshStandardMaterial({ color: 0x07080c, roughness: 0.25 }));
bezel.position.set(0, LD / 2, 0.004);
lid.add(bezel);

const laptopCanvas = document.createElement("canvas");
laptopCanvas.width = 1280;
laptopCanvas.height = 800;
const laptopTex = new THREE.CanvasTexture(laptopCanvas);
laptopTex.colorSpace = THREE.SRGBColorSpace;
laptopTex.anisotropy = 4;
const laptopScreen = new THREE.Mesh(new THREE.PlaneGeometry(LW - 0.14, (LW - 0.14) * 0.625), new THREE.MeshBasicMaterial({ map: laptopTex, toneMapped: false }));
laptopScreen.position.set(0, LD / 2 + 0.02, 0.006);
lid.add(laptopScreen);

const UI = "'Plus Jakarta Sans', sans-serif";
// Draws a text on a screen's canvas and notes its box there (canvas pixels), so the text can be
// placed on the frame once the screen is in the scene.
function label(g, texts, text, x, y) {
  g.fillText(text, x, y);
  const m = g.measureText(text);
  texts.push({ text, x0: x - m.actualBoundingBoxLeft, x1: x + m.actualBoundingBoxRight,
    y0: y - m.actualBoundingBoxAscent, y1: y + m.actualBoundingBoxDescent, alpha: g.globalAlpha });
}
const chart = Array.from({ length: 24 }, (_, i) => 0.15 + 0.7 * Math.pow(i / 23, 1.6) + (rand() - 0.5) * 0.08);
// What never changes on the laptop's screen: the background, the side bar, the heading, the
// tiles without their figures and the chart's box. Drawn once into a layer and copied under every
// frame; the boxes of its texts go to `texts`.
function drawLaptopStill(g, texts) {
  const w = 1280;
  const h = 800;
  const bg = g.createLinearGradient(0, 0, w, h);
  bg.addColorStop(0, "#0c1535");
  bg.addColorStop(1, "#060a18");
  g.fillStyle = bg;
  g.fillRect(0, 0, w, h);
  g.fillStyle = "rgba(255,255,255,0.05)";
  g.fillRect(0, 0, 240, h);
  g.fillStyle = "#ffc85a";
  g.beginPath();
  g.arc(60, 60, 18, 0, Math.PI * 2);
  g.fill();
  g.fillStyle = "#fff";
  g.textBaseline = "middle";
  g.font = `800 34px ${UI}`;
  label(g, texts, "Lumen", 92, 62);
  ["Overview", "People", "Ideas", "Settings"].forEach((s, i) => {
    if (i === 0) {
      g.fillStyle = "rgba(255,200,90,0.16)";
      g.beginPath();
      g.roundRect(24, 122 + i * 64, 192, 48, 12);
      g.fill();
    }
    g.fillStyle = i === 0 ? "#ffd36e" : "rgba(220,230,255,0.6)";
    g.font = `600 24px ${UI}`;
    label(g, texts, s, 48, 146 + i * 64);
  });
  g.fillStyle = "#fff";
  g.font = `800 48px ${UI}`;
  label(g, texts, "Your idea is spreading", 290, 80);
  LAPTOP_TILES.forEach(([name], i) => {
    const x = 290 + i * 320;
    g.fillStyle = "rgba(255,255,255,0.06)";
    g.beginPath();
    g.roundRect(x, 140, 296, 150, 22);
    g.fill();
    g.fillStyle = "rgba(220,230,255,0.6)";
    g.font = `600 24px ${UI}`;
    label(g, texts, name, x + 28, 180);
  });
  g.fillStyle = "rgba(255,255,255,0.06)";
  g.beginPath();
  g.roundRect(290, 320, 936, 430, 22);
  g.fill();
  g.fillStyle = "rgba(220,230,255,0.6)";
  g.font = `600 24px ${UI}`;
  label(g, texts, "People joining, last 24 hours", 322, 360);
}

// Each tile: its name, its colour and its figure at frame f.
const LAPTOP_TILES = [
  ["People", "#ffd36e", (f) => Math.round(48210 * easeOutCubic(span(f, 2, 30))).toLocaleString("en-US")],
  ["Countries", "#7fd3ff", (f) => String(Math.round(86 * easeOutCubic(span(f, 4, 30))))],
  ["Shares", "#b79bff", (f) => Math.round(9120 * easeOutCubic(span(f, 6, 30))).toLocaleString("en-US")],
];

// What moves on the laptop's screen, over the still layer: the tiles' figures and the chart
// drawing itself. `state` is what it depends on (see laptopState).
function drawLaptopMoving(g, state, texts) {
  g.textBaseline = "middle";
  g.textAlign = "left";
  LAPTOP_TILES.forEach(([, color], i) => {
    g.fillStyle = color;
    g.font = `800 56px ${UI}`;
    label(g, texts, state.values[i], 290 + i * 320 + 28, 245);
  });
  const p = state.chart;
  const x0 = 330;
  const x1 = 1190;
  const y0 = 720;
  const y1 = 400;
  const upto = p * (chart.length - 1);
  g.beginPath();
  g.moveTo(x0, y0);
  for (let i = 0; i <= Math.floor(upto); i++) g.lineTo(mix(x0, x1, i / (chart.length - 1)), mix(y0, y1, chart[i]));
  const fi = Math.min(chart.length - 1, Math.floor(upto) + 1);
  const frac = upto - Math.floor(upto);
  const ex = mix(x0, x1, mix(Math.floor(upto), fi, frac) / (chart.length - 1));
  const ey = mix(y0, y1, mix(chart[Math.floor(upto)], chart[fi], frac));
  g.lineTo(ex, ey);
  g.lineTo(ex, y0);
  g.closePath();
  const area = g.createLinearGradient(0, y1, 0, y0);
  area.addColorStop(0, "rgba(255,190,80,0.45)");
  area.addColorStop(1, "rgba(255,190,80,0)");
  g.fillStyle = area;
  g.fill();
  g.beginPath();
  for (let i = 0; i <= Math.floor(upto); i++) g.lineTo(mix(x0, x1, i / (chart.length - 1)), mix(y0, y1, chart[i]));
  g.lineTo(ex, ey);
  g.strokeStyle = "#ffc85a";
  g.lineWidth = 6;
  g.lineJoin = "round";
  g.stroke();
  g.fillStyle = "#fff";
  g.beginPath();
  g.arc(ex, ey, 10, 0, Math.PI * 2);
  g.fill();
}

// Everything the laptop's screen shows at frame f depends on: once the figures and the chart
// have arrived it stays the same, and the screen is neither drawn nor uploaded again.
function laptopState(f) {
  const values = LAPTOP_TILES.map(([, , value]) => value(f));
  const chartAt = easeInOutCubic(span(f, 4, 32));
  return { values, chart: chartAt, key: `${values.join("|")}|${chartAt}` };
}

// The laptop's still layer, made by prepareScreens() once the font is in (or given up on).
let laptopStill = null;
// What the laptop's canvas shows now: the key of its state and the boxes of its texts.
let laptopShown = null;

// Brings the laptop's canvas to frame f; false when it already shows that picture.
function drawLaptop(g, f) {
  const state = laptopState(f);
  if (laptopShown && laptopShown.key === state.key) return false;
  const texts = [];
  if (laptopStill) {
    g.drawImage(laptopStill.canvas, 0, 0);
    texts.push(...laptopStill.texts);
  } else {
    drawLaptopStill(g, texts);
  }
  drawLaptopMoving(g, state, texts);
  laptopShown = { key: state.key, texts };
  return true;
}

function prepareScreens() {
  const c = document.createElement("canvas");
  c.width = 1280;
  c.height = 800;
  const texts = [];
  drawLaptopStill(c.getContext("2d"), texts);
  laptopStill = { canvas: c, texts };
  laptopShown = null;
  window.PhoneScreen.prepare(PHONE_SCALE);
}

const PW = 0.56;
const PH = (PW * window.PhoneScreen.height) / window.PhoneScreen.width + 0.05;
const phone = new THREE.Group();
devices.add(phone);
const phoneGeo = new THREE.ExtrudeGeometry(roundedShape(PW, PH, 0.08), { depth: 0.05, bevelEnabled: true, bevelThickness: 0.014, bevelSize: 0.014, bevelSegments: 5, curveSegments: 16 });
phoneGeo.translate(0, 0, -0.025);
phone.add(new THREE.Mesh(phoneGeo, new THREE.MeshStandardMaterial({ color: 0x2a2f3d, metalness: 0.9, roughness: 0.3 })));
const phoneFront = new THREE.Mesh(roundedPlane(PW + 0.01, PH + 0.01, 0.085), new THREE.MeshStandardMaterial({ color: 0x050608, roughness: 0.2 }));
phoneFront.position.z = 0.04;
phone.add(phoneFront);
// The phone's screen spans about 220 pixels of the frame: its canvas at half the app's size still
// has more pixels than the frame shows, and only a quarter of them to draw and upload each frame.
const PHONE_SCALE = 0.5;
const phoneCanvas = document.createElement("canvas");
phoneCanvas.width = window.PhoneScreen.width * PHONE_SCALE;
phoneCanvas.height = window.PhoneScreen.height * PHONE_SCALE;
const phoneTex = new THREE.CanvasTexture(phoneCanvas);
phoneTex.colorSpace = THREE.SRGBColorSpace;
phoneTex.anisotropy = 4;
const phoneScreen = new THREE.Mesh(roundedPlane(PW - 0.03, PH - 0.05, 0.065), new THREE.MeshBasicMaterial({ map: phoneTex, toneMapped: false }));
phoneScreen.position.z = 0.041;
phone.add(phoneScreen);

const shadowTex = glowTexture("rgba(0,0,0,0.7)", "rgba(0,0,0,0.35)");
const deviceShadow = new THREE.Mesh(new THREE.PlaneGeometry(4.2, 2.4), new THREE.MeshBasicMaterial({ map: shadowTex, transparent: true, depthWrite: false }));
deviceShadow.rotation.x = -Math.PI / 2;
deviceShadow.position.y = -0.01;
devices.add(deviceShadow);
// The phone stands on the desk in front of the laptop, on a shadow of its own.
const phoneShadow = new THREE.Mesh(new THREE.PlaneGeometry(0.95, 0.34), new THREE.MeshBasicMaterial({ map: shadowTex, transparent: true, depthWrite: false }));
phoneShadow.rotation.x = -Math.PI / 2;
devices.add(phoneShadow);

const deviceLight = new THREE.DirectionalLight(0xffffff, 0);
deviceLight.position.set(-2, 5, 4);
scene.add(deviceLight);

// Where things stand: the Earth at rest, the bulb's base and size, its filament (where the
// spark is), and the devices at rest. The Earth and the bulb each fill the upright frame below
// the caption, a little under its middle, so neither floats in the top half of an empty frame.
const EARTH_Y = -0.36;
const EARTH_SCALE = 1.13;
const BULB_SCALE = 1.55;
const BULB_Y = -0.85;
const SPARK_Y = BULB_Y + 0.6 * BULB_SCALE;
const DEVICES_AT = [0.18, -0.78, 0.2];
const DEVICES_SCALE = 0.9;
const DEVICES_TURN = [0.3, -0.22];
const PHONE_AT = [0.84, 0.62, 0.96];

const spark = new THREE.Sprite(new THREE.SpriteMaterial({ map: glowTexture("rgba(255,246,220,1)", "rgba(255,190,90,0.5)"), transparent: true, depthWrite: false, depthTest: false, blending: THREE.AdditiveBlending }));
spark.renderOrder = 5;
scene.add(spark);

if (sliced) await pageTurn();

// ---- captions ----
const captions = Array.from(document.querySelectorAll(".caption")).map((node) => ({
  fin: Number(node.dataset.in),
  fout: Number(node.dataset.out),
  words: Array.from(node.querySelectorAll(".w")),
}));
const warmth = document.getElementById("warmth");
const cta = document.getElementById("cta");

const phoneCtx = phoneCanvas.getContext("2d");
// The screen is drawn in the app's own pixels (600 wide); the boxes of its texts stay in them.
phoneCtx.scale(PHONE_SCALE, PHONE_SCALE);
const laptopCtx = laptopCanvas.getContext("2d");

// Puts the texts noted on a screen's canvas onto the frame: each box's corners go from canvas
// pixels to the screen plane, through the scene and the camera, to composition pixels. Texts
// wholly behind `cover` (a quad on the frame) are not seen and are left out.
const corner = new THREE.Vector3();
function onFrame(mesh, x, y) {
  corner.set(x, y, 0).applyMatrix4(mesh.matrixWorld).project(camera);
  return [((corner.x + 1) / 2) * 1080, ((1 - corner.y) / 2) * 1920];
}
function insideQuad(q, p) {
  let sign = 0;
  for (let i = 0; i < 4; i++) {
    const a = q[i];
    const b = q[(i + 1) % 4];
    const c = (b[0] - a[0]) * (p[1] - a[1]) - (b[1] - a[1]) * (p[0] - a[0]);
    if (c !== 0) {
      if (sign && Math.sign(c) !== sign) return false;
      sign = Math.sign(c);
    }
  }
  return true;
}
function publishTexts(texts, mesh, planeW, planeH, texW, texH, fade, moving, cover) {
  for (const t of texts) {
    const alpha = t.alpha * fade;
    if (alpha <= 0.05) continue;
    const pts = [[t.x0, t.y0], [t.x1, t.y0], [t.x0, t.y1], [t.x1, t.y1]].map(([tx, ty]) =>
      onFrame(mesh, (tx / texW - 0.5) * planeW, (0.5 - ty / texH) * planeH));
    if (cover && pts.every((pt) => insideQuad(cover, pt))) continue;
    const xs = pts.map((pt) => pt[0]);
    const ys = pts.map((pt) => pt[1]);
    const entry = { text: t.text, x: Math.min(...xs), y: Math.min(...ys), w: Math.max(...xs) - Math.min(...xs), h: Math.max(...ys) - Math.min(...ys) };
    if (moving || t.alpha < 1) entry.moving = true;
    window.__canvasTexts.push(entry);
  }
}

const LAPTOP_PLANE = [LW - 0.14, (LW - 0.14) * 0.625];
const PHONE_PLANE = [PW - 0.03, PH - 0.05];
const screenSpot = new THREE.Vector3();

// Sets the scene, the captions and the screens' texts to the time, without drawing the scene.
function pose(time) {
  const f = clamp(time * FPS, 0, FRAMES);
  window.__canvasTexts = [];

  camera.position.set(Math.sin(f / 70) * 0.25, 0.15 - f * 0.001, 8.4 - f * 0.002);
  camera.lookAt(0, 0.05, 0);
  stars.rotation.z = f * 0.0006;

  // Earth: grows in and turns, then, all at once, shrinks away into a spark of light where the
  // bulb's filament will be, so the big thing becomes the idea.
  const eIn = easeOutCubic(span(f, 0, 30));
  const eOut = span(f, 58, 70);
  const eShrink = eOut * eOut;
  earth.position.set(0, mix(EARTH_Y, SPARK_Y, easeInOutCubic(eOut)), mix(0, -0.5, eOut));
  earth.scale.setScalar(EARTH_SCALE * (0.8 + 0.2 * eIn) * (1 - eShrink));
  earth.visible = eShrink < 0.995;
  globe.rotation.y = EARTH_TURN + f * 0.014;
  cloudLayer.rotation.y = EARTH_TURN + f * 0.018;

  // the bulb opens around the spark, flickers on at frame 92 and glows; then it closes back
  // into the spark, which flies into the laptop's screen as the devices come up
  const bIn = easeOutBack(span(f, 70, 90));
  const bOut = span(f, 120, 134);
  const bClose = bOut * bOut * (2.7 * bOut - 1.7);
  bulb.visible = f >= 70 && bOut < 1;
  // It grows and shrinks about its filament, where the spark is.
  const bulbScale = BULB_SCALE * Math.max(0.001, bIn * (1 - bClose));
  bulb.position.set(0, SPARK_Y - 0.6 * bulbScale, 0);
  bulb.rotation.z = Math.sin(f / 14) * 0.06;
  bulb.rotation.y = f * 0.01;
  bulb.scale.setScalar(bulbScale);
  const flick = f < 92 ? 0 : f < 94 ? 1 : f < 96 ? 0.15 : f < 97 ? 0.9 : 1;
  const on = flick * (1 - bOut);
  glassMat.emissiveIntensity = 0.9 * on;
  glassMat.opacity = 0.22 + 0.35 * on;
  filamentMat.color.setRGB(mix(0.23, 6, on), mix(0.16, 3.8, on), mix(0.1, 1.2, on));
  halo.scale.setScalar((0.4 + 3.4 * on) * (1 + 0.04 * Math.sin(f / 3)));
  halo.material.opacity = on;
  rays.scale.setScalar(3.8 * on * (1 + 0.05 * Math.sin(f / 5)));
  rays.material.rotation = f * 0.01;
  rays.geometry = rays.scale.x * bulb.scale.x >= RAYS_FAN_FROM ? raysFan : raysQuad;
  rays.material.opacity = 0.55 * on;
  bulbLight.intensity = 18 * on;
  // A light that is off adds nothing to any pixel but still costs every lit pixel its share.
  bulbLight.visible = on > 0;
  warmth.style.opacity = (Math.max(on, 0)).toFixed(3);

  // the laptop and phone come up together, and their screens wake up with the app
  const dRaw = span(f, 128, 156);
  const dIn = easeOutCubic(dRaw);
  devices.visible = f >= 126;
  devices.position.set(DEVICES_AT[0], mix(-3.6, DEVICES_AT[1], dIn), DEVICES_AT[2]);
  devices.scale.setScalar(DEVICES_SCALE);
  devices.rotation.set(mix(0.5, DEVICES_TURN[0], dIn), mix(-0.9, DEVICES_TURN[1], dIn) + Math.sin(f / 50) * 0.03, 0);
  const lidRaw = span(f, 136, 164);
  lid.rotation.x = mix(0.4, -0.28, easeOutCubic(lidRaw));
  const phoneRaw = span(f, 144, 166);
  phone.position.set(PHONE_AT[0], mix(PHONE_AT[1] - 0.42, PHONE_AT[1], easeOutBack(phoneRaw)), PHONE_AT[2]);
  phone.rotation.set(-0.2, 0.1, 0);
  phoneShadow.position.set(PHONE_AT[0], 0.004, PHONE_AT[2] + 0.06);
  phoneShadow.material.opacity = 0.8 * easeOutCubic(phoneRaw);
  deviceLight.intensity = 2.2 * dIn;
  deviceLight.visible = dIn > 0;
  // The texts are placed through these matrices before the render would bring them up to date.
  scene.updateMatrixWorld();
  camera.updateMatrixWorld();

  // the spark: born as the Earth shrinks, it fades into the lit filament; born again as the bulb
  // closes, it glides into the laptop's screen and is gone as the screen wakes
  const sparkIn = span(f, 64, 70) * (1 - span(f, 90, 96));
  const sparkOut = span(f, 122, 130) * (1 - span(f, 144, 152));
  const glide = easeInOutCubic(span(f, 128, 148));
  laptopScreen.getWorldPosition(screenSpot);
  spark.position.set(mix(0, screenSpot.x, glide), mix(SPARK_Y, screenSpot.y, glide) + Math.sin(glide * Math.PI) * 0.5, mix(0.1, screenSpot.z + 0.05, glide));
  const sparkA = Math.max(sparkIn, sparkOut);
  spark.visible = sparkA > 0.001;
  spark.material.opacity = sparkA;
  spark.scale.setScalar(0.9 + 0.08 * Math.sin(f / 2.5));

  if (devices.visible) {
    const sf = f - 146;
    const wake = span(f, 142, 158);
    const settled = dRaw >= 1 && lidRaw >= 1 && phoneRaw >= 1 && wake >= 1;
    const phoneTexts = [];
    window.PhoneScreen.draw(phoneCtx, sf, phoneTexts);
    phoneTex.needsUpdate = true;
    if (drawLaptop(laptopCtx, sf)) laptopTex.needsUpdate = true;
    const laptopTexts = laptopShown.texts;
    phoneScreen.material.color.setScalar(wake);
    laptopScreen.material.color.setScalar(wake);
    const pw = (PW + 0.01) / 2;
    const ph = (PH + 0.01) / 2;
    const cover = [[-pw, ph], [pw, ph], [pw, -ph], [-pw, -ph]].map(([x, y]) => onFrame(phoneFront, x, y));
    publishTexts(laptopTexts, laptopScreen, LAPTOP_PLANE[0], LAPTOP_PLANE[1], 1280, 800, wake, !settled, cover);
    publishTexts(phoneTexts, phoneScreen, PHONE_PLANE[0], PHONE_PLANE[1], window.PhoneScreen.width, window.PhoneScreen.height, wake, !settled, null);
  }

  for (const c of captions) {
    const out = easeInOutCubic(span(f, c.fout, c.fout + 10));
    c.words.forEach((w, i) => {
      const q = easeOutBack(span(f, c.fin + i * 3, c.fin + i * 3 + 10));
      const op = clamp(span(f, c.fin + i * 3, c.fin + i * 3 + 6)) * (1 - out);
      w.style.opacity = op.toFixed(3);
      // Transforms are dropped when a word stands still: the browser keeps a layer's raster from
      // the frames before, so a lingering transform would make a frame depend on its history.
      const raw = span(f, c.fin + i * 3, c.fin + i * 3 + 10);
      const moving = (raw > 0 && raw < 1) || (out > 0 && out < 1);
      w.style.transform = moving ? `translateY(${((1 - q) * 60 - out * 40).toFixed(1)}px)` : "none";
      w.style.filter = out > 0 && out < 1 ? `blur(${(out * 8).toFixed(2)}px)` : "none";
      w.toggleAttribute("data-layout-moving", moving);
    });
  }
  const ctaIn = easeOutBack(span(f, 166, 182));
  cta.style.opacity = clamp(span(f, 166, 172)).toFixed(3);
  const ctaRaw = span(f, 166, 182);
  const ctaMoving = ctaRaw > 0 && ctaRaw < 1;
  cta.style.transform = ctaMoving ? `scale(${(0.7 + 0.3 * ctaIn).toFixed(4)})` : "none";
  cta.toggleAttribute("data-layout-moving", ctaMoving);
}

function draw(time) {
  pose(time);
  fitPixels();
  renderer.render(scene, camera);
}

// The preview shows the frame much smaller than 1080 x 1920 (about a third of it across in the
// app's pane), and on a software GL the scene costs what its pixels cost: inside a player's frame
// the scene is drawn at the size it is shown at, with half as many again to spare, never above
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

// A player seeks more often than the page paints (its clock and the runtime's both ask, often
// twice between two paints), and each drawing of the scene costs a good part of a frame on a
// software GL: in a player's frame a seek only notes its time, and a task of its own draws the
// latest time once for all the seeks before it. Whoever waits for a seek to finish (through the
// runtime's waitUntil) waits for that task. A page of its own (a render's), a hidden one (whose
// timers the browser slows down) or one under the engine's virtual clock (whose timers run when
// the engine says) draws each seek at once.
let current = 0;
let pending = null;
function seekTo(time) {
  current = time;
  if (!inPlayer()) {
    draw(time);
    return null;
  }
  if (!pending) {
    let resolve;
    pending = { done: new Promise((r) => (resolve = r)) };
    setTimeout(() => {
      pending = null;
      draw(current);
      resolve();
    }, 0);
  }
  return pending.done;
}
window.addEventListener("hf-seek", (event) => {
  const d = event.detail;
  const done = seekTo(typeof d === "number" ? d : (d && d.time) || 0);
  if (done && d && typeof d.waitUntil === "function") d.waitUntil(done);
});
if (sliced) {
  // The first drawing uploads the textures and builds the shader programs of everything the
  // opening shows, all in one piece: here each texture and each object's program is made in a
  // slice of its own first, for the scene as the first frame poses it (its lights decide the
  // programs), and the drawing then finds them made. The smallest textures go first: the first
  // upload of each kind also pays for the software GL's own set-up of its mipmaps.
  pose(0);
  const shown = [];
  scene.traverseVisible((object) => {
    if (object.material) shown.push(object);
  });
  const textures = new Set(shown.flatMap(({ material }) => [material.map, material.roughnessMap]).filter(Boolean));
  for (const texture of [...textures].sort((a, b) => a.image.width * a.image.height - b.image.width * b.image.height)) {
    renderer.initTexture(texture);
    await pageTurn();
  }
  for (const object of shown) {
    renderer.compile(object, camera, scene);
    await pageTurn();
  }
}
draw(0);

// A slow or broken font must never stop the video: wait for it for two seconds at most.
const fonts = document.fonts.load('800 104px "Plus Jakarta Sans"').catch(() => {});
await Promise.race([fonts, new Promise((resolve) => setTimeout(resolve, 2000))]);
prepareScreens();
draw(0);

// The timeline carries only the length: every frame is drawn from the time by draw().
const tl = gsap.timeline({ paused: true });
tl.to({}, { duration: DURATION }, 0);
window.__timelines = window.__timelines || {};
window.__timelines["main"] = tl;
