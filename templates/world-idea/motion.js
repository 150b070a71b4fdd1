import * as THREE from "https://cdn.jsdelivr.net/npm/three@0.178.0/build/three.module.js";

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

const canvas = document.getElementById("stage");
const renderer = new THREE.WebGLRenderer({ canvas, antialias: true, alpha: true, preserveDrawingBuffer: true });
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
  return t;
}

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

// ---- the Earth: continents from seeded 3D value noise, sampled on the sphere so there is no seam ----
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

function earthTextures() {
  const w = 768;
  const h = 384;
  const land = document.createElement("canvas");
  land.width = w;
  land.height = h;
  const clouds = document.createElement("canvas");
  clouds.width = w;
  clouds.height = h;
  const lg = land.getContext("2d");
  const cg = clouds.getContext("2d");
  const li = lg.createImageData(w, h);
  const ci = cg.createImageData(w, h);
  for (let y = 0; y < h; y++) {
    const lat = (0.5 - y / h) * Math.PI;
    for (let x = 0; x < w; x++) {
      const lon = (x / w) * Math.PI * 2;
      const px = Math.cos(lat) * Math.cos(lon);
      const py = Math.sin(lat);
      const pz = Math.cos(lat) * Math.sin(lon);
      const n = fbm(px * 1.6 + 11, py * 1.6 + 3, pz * 1.6 + 7, 4);
      const k = (y * w + x) * 4;
      const polar = Math.abs(py);
      let r;
      let g;
      let b;
      if (polar > 0.9 - (n - 0.5) * 0.3) {
        r = 236; g = 244; b = 252;
      } else if (n > 0.52) {
        const m = clamp((n - 0.52) / 0.2);
        const dry = clamp(1 - Math.abs(py) * 2.2) * fbm(px * 4, py * 4, pz * 4, 2);
        r = mix(64, 150, m * 0.6 + dry * 0.5);
        g = mix(132, 130, m * 0.6);
        b = mix(68, 80, m);
      } else {
        const d = clamp((0.52 - n) / 0.2);
        r = mix(40, 14, d);
        g = mix(120, 52, d);
        b = mix(180, 128, d);
      }
      li.data[k] = r;
      li.data[k + 1] = g;
      li.data[k + 2] = b;
      li.data[k + 3] = 255;
      const c = fbm(px * 3 + 40, py * 5 + 40, pz * 3 + 40, 3);
      ci.data[k] = ci.data[k + 1] = ci.data[k + 2] = 255;
      ci.data[k + 3] = Math.round(clamp((c - 0.5) / 0.18) * 220);
    }
  }
  lg.putImageData(li, 0, 0);
  cg.putImageData(ci, 0, 0);
  const lt = new THREE.CanvasTexture(land);
  lt.colorSpace = THREE.SRGBColorSpace;
  lt.anisotropy = 4;
  const ct = new THREE.CanvasTexture(clouds);
  ct.colorSpace = THREE.SRGBColorSpace;
  return [lt, ct];
}

const [landTex, cloudTex] = earthTextures();
const earth = new THREE.Group();
scene.add(earth);
const EARTH_R = 1.15;
const globe = new THREE.Mesh(new THREE.SphereGeometry(EARTH_R, 96, 64), new THREE.MeshStandardMaterial({ map: landTex, roughness: 0.75, metalness: 0 }));
earth.add(globe);
const cloudLayer = new THREE.Mesh(new THREE.SphereGeometry(EARTH_R * 1.012, 96, 64), new THREE.MeshStandardMaterial({ map: cloudTex, transparent: true, depthWrite: false, roughness: 1 }));
earth.add(cloudLayer);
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
globe.rotation.z = 0.41;
cloudLayer.rotation.z = 0.41;

const sun = new THREE.DirectionalLight(0xfff4e6, 3.2);
sun.position.set(-4, 2.5, 3);
scene.add(sun);
scene.add(new THREE.AmbientLight(0x405080, 0.35));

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
const raysTex = canvasTexture(512, 512, (g) => {
  g.translate(256, 256);
  for (let i = 0; i < 14; i++) {
    g.rotate((Math.PI * 2) / 14);
    const grad = g.createLinearGradient(0, 0, 250, 0);
    grad.addColorStop(0, "rgba(255,210,120,0.55)");
    grad.addColorStop(1, "rgba(255,210,120,0)");
    g.fillStyle = grad;
    g.beginPath();
    g.moveTo(0, 0);
    g.lineTo(250, -14 - (i % 3) * 6);
    g.lineTo(250, 14 + (i % 3) * 6);
    g.closePath();
    g.fill();
  }
});
const rays = new THREE.Sprite(new THREE.SpriteMaterial({ map: raysTex, transparent: true, depthWrite: false, blending: THREE.AdditiveBlending }));
rays.position.y = 0.6;
bulb.add(rays);
const bulbLight = new THREE.PointLight(0xffb85c, 0, 8, 1.5);
bulbLight.position.y = 0.6;
bulb.add(bulbLight);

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
const chart = Array.from({ length: 24 }, (_, i) => 0.15 + 0.7 * Math.pow(i / 23, 1.6) + (rand() - 0.5) * 0.08);
function drawLaptop(g, f) {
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
  g.fillText("Lumen", 92, 62);
  ["Overview", "People", "Ideas", "Settings"].forEach((s, i) => {
    if (i === 0) {
      g.fillStyle = "rgba(255,200,90,0.16)";
      g.beginPath();
      g.roundRect(24, 122 + i * 64, 192, 48, 12);
      g.fill();
    }
    g.fillStyle = i === 0 ? "#ffd36e" : "rgba(220,230,255,0.6)";
    g.font = `600 24px ${UI}`;
    g.fillText(s, 48, 146 + i * 64);
  });
  g.fillStyle = "#fff";
  g.font = `800 48px ${UI}`;
  g.fillText("Your idea is spreading", 290, 80);
  const tiles = [
    ["People", Math.round(48210 * easeOutCubic(span(f, 4, 50))).toLocaleString("en-US"), "#ffd36e"],
    ["Countries", String(Math.round(86 * easeOutCubic(span(f, 8, 50)))), "#7fd3ff"],
    ["Shares", Math.round(9120 * easeOutCubic(span(f, 12, 50))).toLocaleString("en-US"), "#b79bff"],
  ];
  tiles.forEach(([label, value, color], i) => {
    const x = 290 + i * 320;
    g.fillStyle = "rgba(255,255,255,0.06)";
    g.beginPath();
    g.roundRect(x, 140, 296, 150, 22);
    g.fill();
    g.fillStyle = "rgba(220,230,255,0.6)";
    g.font = `600 24px ${UI}`;
    g.fillText(label, x + 28, 180);
    g.fillStyle = color;
    g.font = `800 56px ${UI}`;
    g.fillText(value, x + 28, 245);
  });
  g.fillStyle = "rgba(255,255,255,0.06)";
  g.beginPath();
  g.roundRect(290, 320, 936, 430, 22);
  g.fill();
  g.fillStyle = "rgba(220,230,255,0.6)";
  g.font = `600 24px ${UI}`;
  g.fillText("People joining, last 24 hours", 322, 360);
  const p = easeInOutCubic(span(f, 6, 46));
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
const phoneCanvas = document.createElement("canvas");
phoneCanvas.width = window.PhoneScreen.width;
phoneCanvas.height = window.PhoneScreen.height;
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

const deviceLight = new THREE.DirectionalLight(0xffffff, 0);
deviceLight.position.set(-2, 5, 4);
scene.add(deviceLight);

// ---- captions ----
const captions = Array.from(document.querySelectorAll(".caption")).map((node) => ({
  fin: Number(node.dataset.in),
  fout: Number(node.dataset.out),
  words: Array.from(node.querySelectorAll(".w")),
}));
const warmth = document.getElementById("warmth");
const cta = document.getElementById("cta");

const phoneCtx = phoneCanvas.getContext("2d");
const laptopCtx = laptopCanvas.getContext("2d");

function draw(time) {
  const f = clamp(time * FPS, 0, FRAMES);

  camera.position.set(Math.sin(f / 70) * 0.25, 0.15 - f * 0.001, 8.4 - f * 0.002);
  camera.lookAt(0, 0.05, 0);
  stars.rotation.z = f * 0.0006;

  // Earth: grows in, turns the whole time, then drifts up and away to leave the stage to the idea
  const eIn = easeOutCubic(span(f, 0, 30));
  const eOut = easeInOutCubic(span(f, 50, 80));
  earth.position.set(mix(0, 0.4, eOut), mix(0.05, 5.6, eOut), mix(0, -3, eOut));
  earth.scale.setScalar((0.8 + 0.2 * eIn) * mix(1, 0.7, eOut));
  earth.visible = eOut < 1;
  globe.rotation.y = f * 0.014;
  cloudLayer.rotation.y = f * 0.018;

  // the bulb rises, flickers on at frame 92 and glows, then floats up above the devices
  const bIn = easeOutBack(span(f, 60, 86));
  const bOut = easeInOutCubic(span(f, 124, 150));
  bulb.visible = f >= 60 && bOut < 1;
  bulb.position.set(0, mix(-3.2, -0.35, bIn) + mix(0, 5.2, bOut), mix(0, -1.5, bOut));
  bulb.rotation.z = Math.sin(f / 14) * 0.06 * (1 - bOut);
  bulb.rotation.y = f * 0.01;
  bulb.scale.setScalar(mix(0.6, 1, bIn) * mix(1, 0.7, bOut));
  const flick = f < 92 ? 0 : f < 94 ? 1 : f < 96 ? 0.15 : f < 97 ? 0.9 : 1;
  const on = flick * (1 - 0.2 * bOut);
  glassMat.emissiveIntensity = 0.9 * on;
  glassMat.opacity = 0.22 + 0.35 * on;
  filamentMat.color.setRGB(mix(0.23, 6, on), mix(0.16, 3.8, on), mix(0.1, 1.2, on));
  halo.scale.setScalar((0.4 + 3.4 * on) * (1 + 0.04 * Math.sin(f / 3)));
  halo.material.opacity = on;
  rays.scale.setScalar(3.8 * on * (1 + 0.05 * Math.sin(f / 5)));
  rays.material.rotation = f * 0.01;
  rays.material.opacity = 0.55 * on;
  bulbLight.intensity = 18 * on;
  warmth.style.opacity = (on * (1 - 0.6 * bOut)).toFixed(3);

  // the laptop and phone come up together, and their screens wake up with the app
  const dIn = easeOutCubic(span(f, 130, 158));
  devices.visible = f >= 128;
  devices.position.set(0.0, mix(-3.6, -0.95, dIn), 0.2);
  devices.scale.setScalar(1.05);
  devices.rotation.set(mix(0.5, 0.3, dIn), mix(-0.9, -0.22, dIn) + Math.sin(f / 50) * 0.04, 0);
  lid.rotation.x = mix(0.4, -0.28, easeOutCubic(span(f, 140, 168)));
  phone.position.set(0.82, mix(0.2, 0.62, easeOutBack(span(f, 146, 168))), 0.62);
  phone.rotation.set(-0.12, -0.35, 0.05);
  deviceLight.intensity = 2.2 * dIn;
  if (devices.visible) {
    const sf = f - 150;
    window.PhoneScreen.draw(phoneCtx, sf);
    phoneTex.needsUpdate = true;
    drawLaptop(laptopCtx, sf);
    laptopTex.needsUpdate = true;
    const wake = span(f, 144, 160);
    phoneScreen.material.color.setScalar(wake);
    laptopScreen.material.color.setScalar(wake);
  }

  for (const c of captions) {
    const out = easeInOutCubic(span(f, c.fout, c.fout + 10));
    c.words.forEach((w, i) => {
      const q = easeOutBack(span(f, c.fin + i * 3, c.fin + i * 3 + 10));
      const op = clamp(span(f, c.fin + i * 3, c.fin + i * 3 + 6)) * (1 - out);
      w.style.opacity = op.toFixed(3);
      w.style.transform = `translateY(${((1 - q) * 60 - out * 40).toFixed(1)}px)`;
      w.style.filter = `blur(${(out * 8).toFixed(2)}px)`;
    });
  }
  const ctaIn = easeOutBack(span(f, 166, 182));
  cta.style.opacity = clamp(span(f, 166, 172)).toFixed(3);
  cta.style.transform = `translateX(-50%) scale(${(0.7 + 0.3 * ctaIn).toFixed(4)})`;

  renderer.render(scene, camera);
}

window.addEventListener("hf-seek", (event) => {
  const d = event.detail;
  draw(typeof d === "number" ? d : (d && d.time) || 0);
});
draw(0);

// A slow or broken font must never stop the video: wait for it for two seconds at most.
const fonts = document.fonts.load('800 104px "Plus Jakarta Sans"').catch(() => {});
await Promise.race([fonts, new Promise((resolve) => setTimeout(resolve, 2000))]);
draw(0);

// The timeline carries only the length: every frame is drawn from the time by draw().
const tl = gsap.timeline({ paused: true });
tl.to({}, { duration: DURATION }, 0);
window.__timelines = window.__timelines || {};
window.__timelines["main"] = tl;
