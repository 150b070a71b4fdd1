#!/usr/bin/env bash
# Remakes the sounds of the built-in templates from nothing but synthesis (SoX), so they are
# ours to ship: space-pullback's swoosh and every-rep's 15-second soundtrack (120 BPM, a beat
# every 0.5 s, sections that follow the video's scenes). The outputs are committed; run this
# only to remake them. Needs sox and ffmpeg (scripts/setup-system.sh installs both).
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
templates="$here/../templates"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
cd "$work"

# -R: the same noise on every run, so the files come out byte for byte the same.
s() { sox -R "$@"; }
rate=(-r 44100 -c 2 -b 16)

# ---- space-pullback: a short airy swoosh (0.243 s) for the moment the camera pulls back.
s -n "${rate[@]}" "$templates/space-pullback/assets/swoosh.wav" synth 0.243 pinknoise gain -6 \
  bandpass 1700 0.9q highpass 300 fade q 0.09 0.243 0.15 gain -n -4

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

ffmpeg -v error -y -i song-master.wav -c:a aac -b:a 96k -ac 2 -map_metadata -1 -fflags +bitexact \
  -flags:a +bitexact -movflags +faststart "$templates/every-rep/assets/soundtrack.m4a"

ls -l "$templates/space-pullback/assets/swoosh.wav" "$templates/every-rep/assets/soundtrack.m4a"
