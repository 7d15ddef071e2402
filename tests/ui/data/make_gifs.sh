#!/usr/bin/env bash
# Makes the GIF test pictures with ImageMagick (used as a black box) and, for each, the
# frames as ImageMagick composes them (-coalesce), as raw 8-bit RGBA: NAME.rgba holds every
# frame of the logical screen, one after the other. The outputs are committed; run this
# again only to change them:  bash tests/ui/data/make_gifs.sh
set -euo pipefail
cd "$(dirname "$0")"

# Every row differs, so an interlaced picture read in the wrong row order shows.
convert -size 23x19 gradient:red-blue -colors 60 -interlace GIF interlaced.gif
# Enough distinct pixels to fill the 4096-entry code table several times (clear codes,
# 12-bit codes).
convert -size 64x64 xc: -seed 7 +noise Random -colors 256 noise.gif
# Two frames, the second with a colour table of its own; ImageMagick writes "-loop 2" as the
# loop count 1 (two plays).
convert -delay 10 -size 16x12 xc:red -fill yellow -draw "rectangle 2,2 8,8" \
  \( -size 16x12 xc:green -fill white -draw "circle 8,6 8,2" \) -loop 2 local.gif
# A frame with a transparent border, then a small frame disposed to the background (2) or
# to the previous picture (3), then a third frame beside it.
for disposal in Background Previous; do
  case $disposal in Background) out=disposal2.gif ;; Previous) out=disposal3.gif ;; esac
  convert -delay 7 -dispose None \
    \( -size 20x16 xc:blue -alpha set -fill none -draw "color 0,0 reset" -fill blue -draw "rectangle 2,2 17,13" \) \
    -dispose $disposal \( -size 8x6 xc:red -repage 20x16+3+4 \) \
    -dispose None \( -size 8x6 xc:green -repage 20x16+10+8 \) -loop 0 "$out"
done
# Two colours: the smallest LZW code size (2).
convert -size 13x7 pattern:gray50 -colors 2 twocolors.gif

for gif in interlaced noise local disposal2 disposal3 twocolors; do
  convert "$gif.gif" -coalesce -depth 8 rgba:"$gif.rgba"
done
