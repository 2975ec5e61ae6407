#!/bin/sh
# Run inside xvfb-run: starts morva on the X display, waits for its window,
# grabs the root window with ImageMagick and prints the grab's top-left
# 1440 x 900 (the window) and a piece beside it as "<width>x<height>
# <colours> [r,g,b]", then quits morva with SIGTERM and prints its exit
# status. $1 morva, $2 the unit's home.
morva="$1"; home="$2"; here="$(dirname "$0")"
MORVA_ROOT="$home" SDL_VIDEODRIVER=x11 ASAN_OPTIONS=detect_leaks=0 "$morva" >"$home/morva.log" 2>&1 &
pid=$!
i=0
# A give-up bound for a slow sanitizer start, not a timing check.
until grep -q "Scheduled NLX:NetworkLinkTransmitter" "$home/morva.log" || [ $i -ge 1200 ]; do
  sleep 0.1; i=$((i + 1))
done
grep -o "SCREEN: a window on SDL's '[a-z0-9]*' video driver" "$home/morva.log"
import -window root "$home/root.png"
convert "$home/root.png" -crop 1440x900+0+0 +repage "$home/window.png"
convert "$home/root.png" -crop 480x300+1440+900 +repage "$home/outside.png"
echo "window $(/usr/bin/python3 "$here/screen_png.py" "$home/window.png")"
echo "outside $(/usr/bin/python3 "$here/screen_png.py" "$home/outside.png")"
kill -TERM $pid
wait $pid
echo "exit $?"
