#!/usr/bin/env bash
# Remakes templates/fonts/: the WOFF2 files the built-in templates use, taken from the
# pinned @fontsource npm packages (Latin subset, variable weight where the family has it),
# with each family's licence text. The outputs are committed; run this only to remake them.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
out="$here/../templates/fonts"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

# package@version  file inside the package  name in templates/fonts  licence name
fonts=(
  "@fontsource-variable/inter@5.3.0 inter-latin-wght-normal.woff2 inter.woff2 inter"
  "@fontsource/instrument-serif@5.3.0 instrument-serif-latin-400-normal.woff2 instrument-serif.woff2 instrument-serif"
  "@fontsource/instrument-serif@5.3.0 instrument-serif-latin-400-italic.woff2 instrument-serif-italic.woff2 instrument-serif"
  "@fontsource-variable/plus-jakarta-sans@5.3.0 plus-jakarta-sans-latin-wght-normal.woff2 plus-jakarta-sans.woff2 plus-jakarta-sans"
  "@fontsource-variable/lora@5.3.0 lora-latin-wght-italic.woff2 lora-italic.woff2 lora"
  "@fontsource-variable/montserrat@5.3.0 montserrat-latin-wght-normal.woff2 montserrat.woff2 montserrat"
)
mkdir -p "$out/licenses"
for entry in "${fonts[@]}"; do
  read -r pkg file name licence <<<"$entry"
  dir="$work/${pkg//[@\/]/_}"
  if [ ! -d "$dir" ]; then
    mkdir -p "$dir"
    (cd "$dir" && npm pack -q "$pkg" >/dev/null && tar xzf ./*.tgz)
  fi
  cp "$dir/package/files/$file" "$out/$name"
  cp "$dir/package/LICENSE" "$out/licenses/$licence.txt"
done
