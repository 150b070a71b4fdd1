#!/usr/bin/env bash
# Remakes the sounds of the built-in templates from nothing but synthesis (SoX), so they are
# ours to ship: space-pullback's swoosh and every-rep's 15-second soundtrack (120 BPM, a beat
# every 0.5 s, sections that follow the video's scenes). The outputs are committed and come
# out byte for byte the same on every run; run this only to remake them. Needs sox and
# ffmpeg (scripts/setup-system.sh installs both).
#
# Loudness (EBU R128 / ITU-R BS.1770, measured with ffmpeg's ebur128 meter): every template's
# sound plays at -16 LUFS integrated with its true peak at most -1 dBTP, so no template is
# louder than another. Each sound is normalised in two passes: the mix is measured, then
# moved by a linear gain to the target; the encoded file is measured again and must land
# within 0.5 LU of it.
# - every-rep's soundtrack plays at the volume its index.html gives (data-volume 0.8, about
#   -1.9 dB), so the file is set that much above -16 LUFS to play at -16.
# - space-pullback's swoosh lasts 0.243 s, less than the 400 ms blocks BS.1770 measures and
#   gates in: a meter gives it no integrated loudness at all (-70 LUFS), and its figure in the
#   video would depend on how the blocks happen to fall across it. A sound that short is
#   measured over its own length instead: the clip repeated end to end, so that every block
#   is full of it. By that measure the file is set to -16 LUFS like every other sound; the
#   template plays it at volume 0.3, an accent about 10 dB under the reference. Lifting it
#   to -16 as played would need peaks about 3 dB above full scale, so it could only get
#   there through a limiter that flattens the swoosh's rise and fall; where it sits in the
#   mix stays the template's choice.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
templates="$here/../templates"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
cd "$work"

# -R: the same noise on every run, so the files come out byte for byte the same.
s() { sox -R "$@"; }
rate=(-r 44100 -c 2 -b 16)
target=-16
ceiling=-1

# "<integrated LUFS> <true peak dBTP>" of a sound; the arguments are ffmpeg's input options.
measure() {
  ffmpeg -hide_banner -nostats "$@" -af ebur128=peak=true -f null - 2>&1 |
    awk '/Summary:/ { s = 1 } s && $1 == "I:" { i = $2 } s && $1 == "Peak:" { p = $2 } END { print i, p }'
}
# The gain in dB that moves a sound measured at $1 LUFS to $2 LUFS.
gain_to() { awk -v from="$1" -v to="$2" 'BEGIN { printf "%.2f", to - from }'; }
# Fails unless a sound measured at "$2" (LUFS, dBTP) lies within 0.5 LU of $3 under the ceiling.
check_level() {
  local name="$1" level peak
  read -r level peak <<<"$2"
  echo "$name: $level LUFS, true peak $peak dBTP (target $3 LUFS)"
  awk -v l="$level" -v p="$peak" -v t="$3" -v c="$ceiling" \
    'BEGIN { exit !(l - t <= 0.5 && t - l <= 0.5 && p <= c) }' || { echo "$name is off its level." >&2; exit 1; }
}

# ---- space-pullback: a short airy swoosh (0.243 s) for the moment the camera pulls back.
s -n "${rate[@]}" swoosh.wav synth 0.243 pinknoise gain -6 bandpass 1700 0.9q highpass 300 \
  fade q 0.09 0.243 0.15 gain -n -4
loop=(-stream_loop 15)  # 16 times its length: about 4 s, every block full of the swoosh
swoosh_gain=$(gain_to "$(measure "${loop[@]}" -i swoosh.wav | cut -d' ' -f1)" "$target")
s swoosh.wav "$templates/space-pullback/assets/swoosh.wav" gain "$swoosh_gain"
check_level swoosh "$(measure "${loop[@]}" -i "$templates/space-pullback/assets/swoosh.wav")" "$target"

# ---- every-rep: drum kit pieces, one per file.
s -n "${rate[@]}" kick.wav synth 0.4 sine 160:42 fade q 0.002 0.4 0.32 gain -n -6
s -n "${rate[@]}" hat.wav synth 0.06 whitenoise gain -6 highpass 7500 fade q 0.001 0.06 0.05 gain -n -17
s -n "${rate[@]}" clap.wav synth 0.2 pinknoise gain -6 bandpass 1400 1.4q fade q 0.001 0.2 0.17 gain -n -11
# A bass note for each beat of a bar (A, A, F, G), and a pad chord (A minor) for the end.
note() { s -n "${rate[@]}" "$1" synth 0.45 sawtooth "$2" gain -6 lowpass 500 fade q 0.01 0.45 0.25 gain -n -14; }
note bass1.wav 55
note bass2.wav 55
note bass3.wav 43.65
note bass4.wav 49
s -n -r 44100 -c 3 -b 16 pad3.wav synth 3 sine 220 sine 261.63 sine 329.63
s pad3.wav "${rate[@]}" pad.wav remix 1,2,3 1,2,3 fade q 0.01 3 2.4 gain -n -9
s -n "${rate[@]}" riser.wav synth 2 pinknoise gain -6 highpass 2000 fade q 1.9 2 0.1 gain -n -20

# Places files at times (seconds) into one clip of `length` seconds: "file@time …".
place() {
  local out="$1" length="$2"
  shift 2
  local i=0
  s -n "${rate[@]}" "$out.base.wav" trim 0 "$length"
  local inputs=(-v 1 "$out.base.wav")
  for item in "$@"; do
    s "${item%@*}" "$out.$i.wav" pad "${item#*@}"
    inputs+=(-v 1 "$out.$i.wav")
    i=$((i + 1))
  done
  s -m "${inputs[@]}" "$out" trim 0 "$length"
}

# Bars of two seconds: A is the pulse alone, B adds hats and claps, C adds the bass line.
place barA.wav 2 kick.wav@0 kick.wav@0.5 kick.wav@1 kick.wav@1.5
place barB.wav 2 kick.wav@0 kick.wav@0.5 kick.wav@1 kick.wav@1.5 clap.wav@0.5 clap.wav@1.5 \
  hat.wav@0.25 hat.wav@0.75 hat.wav@1.25 hat.wav@1.75
place barC.wav 2 barB.wav@0 bass1.wav@0 bass2.wav@0.5 bass3.wav@1 bass4.wav@1.5 hat.wav@0.125 hat.wav@1.125
place barD.wav 2 barC.wav@0 riser.wav@0
place ending.wav 3 kick.wav@0 clap.wav@0 bass1.wav@0 pad.wav@0
s barA.wav barB.wav barC.wav barC.wav barC.wav barD.wav ending.wav song.wav
s song.wav song-master.wav gain -n -1.5 fade q 0 15 0.6 trim 0 15

# The level it is played at: -16 LUFS less the template's volume.
volume=$(sed -n 's/.*id="soundtrack"[^>]*data-volume="\([0-9.]*\)".*/\1/p' "$templates/every-rep/index.html")
[ -n "$volume" ] || { echo "every-rep/index.html has no soundtrack volume." >&2; exit 1; }
song_target=$(awk -v t="$target" -v v="$volume" 'BEGIN { printf "%.2f", t - 20 * log(v) / log(10) }')
song_gain=$(gain_to "$(measure -i song-master.wav | cut -d' ' -f1)" "$song_target")
s song-master.wav song-level.wav gain "$song_gain"
ffmpeg -v error -y -i song-level.wav -c:a aac -b:a 96k -ac 2 -map_metadata -1 -fflags +bitexact \
  -flags:a +bitexact -movflags +faststart "$templates/every-rep/assets/soundtrack.m4a"
check_level soundtrack "$(measure -i "$templates/every-rep/assets/soundtrack.m4a")" "$song_target"

ls -l "$templates/space-pullback/assets/swoosh.wav" "$templates/every-rep/assets/soundtrack.m4a"
