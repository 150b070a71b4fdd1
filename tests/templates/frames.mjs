// What a rendered MP4 holds: its video duration and decoded frames at chosen times.
import { execFileSync } from "node:child_process";

export function videoDuration(mp4) {
  const out = execFileSync("ffprobe", ["-v", "error", "-select_streams", "v:0", "-show_entries",
    "stream=duration,width,height", "-of", "json", mp4], { encoding: "utf8" });
  const s = JSON.parse(out).streams[0];
  return { duration: Number(s.duration), width: s.width, height: s.height };
}

// Writes the frame shown at `seconds` as a PNG.
export function savePng(mp4, seconds, png) {
  execFileSync("ffmpeg", ["-v", "error", "-y", "-ss", seconds.toFixed(3), "-i", mp4, "-frames:v", "1", png]);
}

// The picture's pixels, grey, at `width` × `height` (the full size when not given).
export function pixels(png, width, height) {
  const scale = width ? ["-vf", `scale=${width}:${height}:flags=area`] : [];
  return execFileSync("ffmpeg", ["-v", "error", "-i", png, ...scale, "-f", "rawvideo", "-pix_fmt", "gray", "-"],
    { maxBuffer: 64 << 20 });
}

export function spread(buf) {
  let sum = 0, sq = 0;
  for (const v of buf) { sum += v; sq += v * v; }
  const mean = sum / buf.length;
  return Math.sqrt(Math.max(0, sq / buf.length - mean * mean));
}

// Share of pixels that differ clearly (more than 12 levels of 255) between two pictures.
export function changedShare(a, b) {
  let n = 0;
  for (let i = 0; i < a.length; i++) if (Math.abs(a[i] - b[i]) > 12) n++;
  return n / a.length;
}
