#!/bin/sh
# SPDX-License-Identifier: GPL-3.0-or-later
# Renders the hicolor PNGs from ablagor.svg; run after changing the SVG and
# commit the PNGs (needs rsvg-convert from librsvg2-bin).
set -eu
cd "$(dirname -- "$0")"
for size in 16 32 48 64 128 256; do
    rsvg-convert -w "$size" -h "$size" ablagor.svg -o "ablagor-$size.png"
done
