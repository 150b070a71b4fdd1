#!/usr/bin/env bash
# Remakes the templates screen's pictures and clips: ui/public/templates/<id>.jpg and <id>.mp4.
# The outputs are committed; run this only to remake them.
#
# How they are made: each template folder (templates/<id>, shared fonts resolved) is rendered
# with the installed HyperFrames engine, only the span of seconds listed below (--start/--end),
# at the engine's default quality (three.js, linked from a content-delivery address, is taken
# from ui/runtime's pinned copy of the same version, as the offline render cannot fetch it). From that render ffmpeg takes
#   - the poster: one frame at the listed second of the span, scaled to 540x960, JPEG;
#     each poster second is chosen by hand as the template's best-composed, finished frame;
#   - the clip: the whole span scaled to 360x640 at 30 fps, H.264 (main profile, yuv420p,
#     CRF 30), no audio track, the index at the front (+faststart) so it starts while loading.
# The page plays the clip muted and looping, so no sound and no seamless loop point are needed.
#
# Usage: scripts/template-previews.sh [id ...]    (default: every template folder present)
# Environment: ZT_ENGINE     the engine folder holding node_modules/.bin/hyperframes
#                            (default build/dev/test-engine/engine, installed by the EngineSlow tests)
#              HYPERFRAMES_BROWSER_PATH   the browser the engine renders with (default /usr/bin/chromium)
#              ZT_WORKERS    render workers (default 2: the machine is shared)
# The engine's own switches apply too: it waits while another render of the same user runs
# (HYPERFRAMES_RENDER_LOCK_DIR names another lock folder) and stops when a parent process
# exits (HYPERFRAMES_RENDER_DETACHED=1 for a run left in the background).
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
source "$here/env.sh"
engine="${ZT_ENGINE:-$zt_root/build/dev/test-engine/engine}"
hyperframes="$engine/node_modules/.bin/hyperframes"
export HYPERFRAMES_BROWSER_PATH="${HYPERFRAMES_BROWSER_PATH:-/usr/bin/chromium}"
out="$zt_root/ui/public/templates"
three_url="https://cdn.jsdelivr.net/npm/three@0.178.0/build"
three_dir="$zt_root/ui/runtime/node_modules/three/build"
[ -x "$hyperframes" ] || { echo "No engine at $engine (set ZT_ENGINE)." >&2; exit 1; }

# id  span start  span end  poster second (within the span)
spans=(
  "demodex 2.4 6 3"
  "outspend 0.6 4.85 4.15"
  "hundred-users 8.1 13 3.9"
  "app-stores 1 5.6 4.5"
  "three-paths 8 12.5 4.3"
  "space-pullback 0 5.3 5.1"
  "jury-trial 0 2.9 2.8"
  "world-idea 0 6.4 6.3"
  "every-rep 5 9 3.5"
)

if [ $# -gt 0 ]; then
  wanted=("$@")
else
  wanted=()
  for entry in "${spans[@]}"; do
    id="${entry%% *}"
    [ -f "$zt_root/templates/$id/index.html" ] && wanted+=("$id")
  done
fi

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
mkdir -p "$out"
for id in "${wanted[@]}"; do
  span=""
  for entry in "${spans[@]}"; do [ "${entry%% *}" = "$id" ] && span="$entry"; done
  [ -n "$span" ] || { echo "No span listed for $id." >&2; exit 1; }
  read -r _ start end poster <<<"$span"
  echo "== $id: seconds $start to $end"
  # A copy with the links resolved, so the engine sees an ordinary project folder. There is no
  # network here: three.js comes from the preview host page's own pinned copy (same version)
  # in place of its content-delivery address. The engine carries GSAP itself.
  cp -rL "$zt_root/templates/$id" "$work/$id"
  if grep -qs "$three_url/" "$work/$id"/*.js "$work/$id"/*.html; then
    mkdir -p "$work/$id/vendor"
    cp "$three_dir/three.module.js" "$three_dir/three.core.js" "$work/$id/vendor/"
    sed -i "s#$three_url/#./vendor/#g" "$work/$id"/*.js "$work/$id"/*.html
  fi
  "$hyperframes" render "$work/$id" --start "$start" --end "$end" --workers "${ZT_WORKERS:-2}" \
    --output "$work/$id.mp4" >"$work/$id.log" 2>&1 || { tail -20 "$work/$id.log" >&2; exit 1; }
  ffmpeg -v error -y -ss "$poster" -i "$work/$id.mp4" -frames:v 1 -vf "scale=540:960:flags=lanczos" \
    -q:v 4 "$out/$id.jpg"
  ffmpeg -v error -y -i "$work/$id.mp4" -an -vf "scale=360:640:flags=lanczos,fps=30" -c:v libx264 \
    -profile:v main -pix_fmt yuv420p -crf 30 -preset slow -movflags +faststart "$out/$id.mp4"
  echo "   $(stat -c %s "$out/$id.jpg") bytes poster, $(stat -c %s "$out/$id.mp4") bytes clip"
done
