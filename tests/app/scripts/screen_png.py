#!/usr/bin/python3
# Prints "<width>x<height> <distinct colours>" of a PNG file (read by Pillow),
# and the colour when there is only one, as "r,g,b".
import sys

import numpy
from PIL import Image

picture = numpy.asarray(Image.open(sys.argv[1]).convert("RGB"))
colours = numpy.unique(picture.reshape(-1, 3), axis=0)
line = "%dx%d %d" % (picture.shape[1], picture.shape[0], len(colours))
if len(colours) == 1:
    line += " %d,%d,%d" % tuple(int(c) for c in colours[0])
print(line)
