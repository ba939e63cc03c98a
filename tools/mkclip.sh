#!/bin/sh
# Makes one help video clip: the step pictures DIR/step1.bmp, step2.bmp ... shown
# two seconds each, ten frames a second, with a bar along the bottom that grows over the
# clip (so that every frame differs and the player shows each), MPEG-4 in AVI.
#   mkclip.sh FFMPEG DIR OUT
set -eu
ffmpeg=$1 dir=$2 out=$3
steps=$(ls "$dir"/step*.bmp | wc -l)
exec "$ffmpeg" -loglevel error -y -framerate 1/2 -start_number 1 -i "$dir/step%d.bmp" \
  -f lavfi -i color=c=white:s=500x8:r=10 \
  -filter_complex "[0]fps=10[b];[b][1]overlay=x=-w+w*t/(2*$steps):y=H-h:eval=frame:shortest=1" \
  -c:v mpeg4 -q:v 5 -pix_fmt yuv420p "$out"
