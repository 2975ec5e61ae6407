#!/usr/bin/python3
# Judges the main page in a screen shot (PNG, read by Pillow) of a 1440 x 900
# unit on its default skin. The places are worked out here from the layout's
# own rules for the large row (margin 4, bevel 3, the stand-in logo's 247 x
# 183 bounds), not read from the program:
# - the bevelled panels show rings: their outer left and bottom edges are
#   lighter and their top and right edges darker than the skin just inside
#   (the tracks view's, the timeline's and the meter bridge's top edges:
#   than the skin just above; the timeline's and the meter bridge's right
#   edges: than the skin just right of it);
# - the title panel holds ink (the product name and version, in the label
#   colour, black on a new unit) that its surroundings do not;
# - the status panels show their read-outs' black fields.
# Prints one line per check, "ok ..." or "bad ...", and exits 1 on any bad.
import sys

import numpy
from PIL import Image

shot = numpy.asarray(Image.open(sys.argv[1]).convert("RGB")).astype(int)
H, W = shot.shape[0] - 1, shot.shape[1] - 1  # right - left, as the layout counts
m, b = 4, 3
meter_row = 2 * b + 125
logo_h = int(0.7 * meter_row)
logo_w = int(247 * logo_h / 183)
inset = (meter_row - logo_h) // 2
x1 = logo_w + 2 * inset + m
x2 = x1 + m + 1
x3 = x2 + 96 + m + 1
xR1 = W - m
xR0 = xR1 - 235
xC1 = xR0 - (2 * m + 1)
yM1 = meter_row + m
btn = 59
numbers = 11
counter_row = 2 * b + 48
timeline_row = 2 * b + 30
tracks = ((H - (timeline_row + meter_row + numbers + counter_row + btn + 4 * m)) // 24) * 24
if H > 900:
    tracks -= 24
yB0 = H - m - btn
yT1 = yB0 - (m + 1)
yT0 = yT1 - (tracks + 2 * b - 1)
yL1 = yT0 - (m + 1)
yL0 = yL1 - timeline_row

bad = 0


def say(ok, text):
    global bad
    print(("ok " if ok else "bad ") + text)
    bad += 0 if ok else 1


def lum(x, y):
    return int(shot[y, x].sum())


for name, (l, t, r, bo) in {
    "meters": (x2, m, xC1, yM1),
    "timeline": (x3, yL0, xC1, yL1),
    "tracks": (x3, yT0, xC1, yT1),
}.items():
    mx, my = (l + r) // 2, (t + bo) // 2
    say(lum(l, my) - lum(l + b, my) >= 15, "%s left ring at x %d" % (name, l))
    say(lum(mx, bo) - lum(mx, bo - b) >= 15, "%s bottom ring at y %d" % (name, bo))
    if name in ("tracks", "timeline", "meters"):
        # The tracks view fills the ring with its rows (the first one black),
        # the timeline with its black ruler, the meter bridge with its black
        # ground: the ring's dark top edge is judged against the skin above
        # it.
        say(lum(mx, t - 1) - lum(mx, t) >= 15, "%s top ring at y %d" % (name, t))
    else:
        say(lum(mx, t + b) - lum(mx, t) >= 15, "%s top ring at y %d" % (name, t))
    if name in ("timeline", "meters"):
        say(lum(r + 1, my) - lum(r, my) >= 15, "%s right ring at x %d" % (name, r))
    else:
        say(lum(r - b, my) - lum(r, my) >= 15, "%s right ring at x %d" % (name, r))

# The title panel: right of the counter, over the counter row, up to the
# right column. Ink is a pixel far darker than the skin's darkest there.
counter_w = int(7.25 * counter_row)
cx = (xC1 + x2 - counter_w) // 2
title_left, title_right = cx + counter_w + 1, xR0 - 1
rows = slice(yM1 + numbers + 2, yL0 - 1)
title = shot[rows, title_left:title_right + 1].sum(axis=2)
# The skin's darkest: the plain skin of the margin between the tracks
# view's ring and the right column (left of the tracks view stand the track
# strips and names).
skin = shot[yT0 + 20:yT1 - 20, xC1 + 2:xR0 - 1].sum(axis=2)
ink = int((title < skin.min() - 60).sum())
say(ink >= 40, "title panel ink: %d dark pixels (skin darkest %d)" % (ink, int(skin.min())))

# The read-outs: black fields (darker than any skin pixel) in the sync,
# transport and edit panels of the right column and the digital format's
# field left of the timeline, whatever they show yet; once the recorder has
# ticked, yellow figures in them.
def count(l, t, r, bo, test):
    part = shot[t:bo + 1, l:r + 1]
    return int(test(part).sum())


def black(part):
    return part.sum(axis=2) < 30


def yellow(part):
    return (part[:, :, 0] > 200) & (part[:, :, 1] > 200) & (part[:, :, 2] < 80)


panels = {
    "sync panel": (xR0, m, xR1, m + 118),
    "edit panel": (xR0, m + 118 + 1 + 85 + 1, xR1, m + 118 + 1 + 85 + 1 + 161),
    "digital format": (x2, yL0 + b, x2 + 96, yL0 + b + 19),
}
for name, area in panels.items():
    fields = count(*area, black) + count(*area, yellow)
    say(fields >= 500, "%s read-out fields: %d black or yellow pixels" % (name, fields))

# The counter: white digits on its black ground inside its rings.
def white(part):
    return part.min(axis=2) > 240


counter = (cx + b, rows.start, cx + counter_w - b, rows.stop - 1)
ground, digits = count(*counter, black), count(*counter, white)
size = (counter[2] - counter[0] + 1) * (counter[3] - counter[1] + 1)
say(ground > size // 2 and digits >= 200, "counter: %d black and %d white pixels of %d" % (ground, digits, size))
sys.exit(1 if bad else 0)
