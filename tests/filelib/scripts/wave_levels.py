#!/usr/bin/python3
"""Reference model of the waveform overview: one level per block of 512
samples from the block's peak magnitude. Usage: wave_levels.py BITS THRESHOLD FILE
Prints the levels, separated by blanks."""
import sys

import numpy as np

BOUNDS = [0, 4, 33, 34, 35, 36, 37, 38, 40, 41, 42, 43, 44, 46, 47, 48, 50, 51, 52, 54, 55, 57, 58, 60, 62, 64, 65,
          67, 69, 71, 73, 75, 77, 79, 81, 83, 85, 88, 90, 93, 95, 98, 100, 103, 106, 109, 112, 115, 118, 121, 125,
          128, 131, 135, 139, 142, 146, 150, 154, 159, 162, 167, 172, 177, 182, 187, 192, 197, 202, 208, 213, 219,
          225, 231, 238, 244, 251, 258, 265, 272, 280, 287, 295, 303, 311, 320, 329, 338, 347, 356, 366, 376, 387,
          397, 408, 419, 431, 442, 455, 467, 480, 493, 506, 520, 535, 549, 564, 580, 596, 612, 629, 646, 664, 682,
          701, 720, 740, 760, 781, 802, 824, 847, 870, 894, 919, 943, 969, 996, 1023, 1051, 1080, 1110, 1140, 1172,
          1204, 1237, 1271, 1306, 1341, 1378, 1416, 1455, 1495, 1536, 1578, 1621, 1666, 1711, 1758, 1807, 1856,
          1907, 1959, 2013, 2069, 2125, 2184, 2244, 2305, 2368, 2433, 2500, 2569, 2639, 2712, 2786, 2863, 2941,
          3022, 3105, 3190, 3278, 3368, 3460, 3555, 3653, 3753, 3856, 3962, 4071, 4183, 4297, 4415, 4537, 4661,
          4789, 4920, 5056, 5194, 5335, 5484, 5634, 5789, 5948, 6111, 6279, 6451, 6628, 6810, 6997, 7189, 7387,
          7589, 7798, 8012, 8232, 8458, 8690, 8929, 9174, 9426, 9685, 9951, 10224, 10504, 10793, 11089, 11393,
          11706, 12028, 12358, 12698, 13046, 13404, 13772, 14151, 14539, 14938, 15349, 15770, 16203, 16648, 17105,
          17575, 18057, 18553, 19062, 19586, 20124, 20676, 21244, 21827, 22427, 23042, 23675, 24325, 24993, 25679,
          26384, 27109, 27853, 28618, 29404, 30211, 31041, 32768]


def main():
    bits, threshold, path = int(sys.argv[1]), int(sys.argv[2]), sys.argv[3]
    width = 2 if bits == 16 else 3
    raw = np.fromfile(path, dtype=np.uint8)
    raw = raw[: len(raw) // width * width].reshape(-1, width)
    values = (raw[:, -2].astype(np.int32) | (raw[:, -1].astype(np.int32) << 8)).astype(np.uint16).view(np.int16)
    values = values.astype(np.int32)
    bounds = np.array(BOUNDS)
    levels = []
    for start in range(0, len(values), 512):
        block = values[start:start + 512]
        block = block[block != -32768]
        peak = int(np.abs(block).max()) if len(block) else 0
        level = int(np.searchsorted(bounds, peak, side="right") - 1) if peak > threshold else 0
        levels.append(level)
    print(" ".join(str(v) for v in levels[:128]))


if __name__ == "__main__":
    main()
