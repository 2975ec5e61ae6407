#!/usr/bin/env python3
"""Checks recorded clusters in a disk image, independently of the recorder.

The image starts as a counter pattern: every 3-byte sample holds its own
sample index (little-endian, 24 bits). Each line of the expectation file
names one recorded cluster:

    cluster track start source punch_in punch_out

and says that sample p of that cluster (project sample start + p) must hold
the recorded value of the track where punch_in <= start + p < punch_out,
and the counter of the source cluster's sample p elsewhere. The recorded
value of track t at project sample s is bytes (0xA0 + t, s & 0xFF,
(s >> 8) & 0xFF). Prints OK, or the first difference and exits 1.
"""
import sys

CLUSTER_BYTES = 12288
SAMPLES = CLUSTER_BYTES // 3


def expected(track, start, source, punch_in, punch_out):
    out = bytearray()
    for p in range(SAMPLES):
        s = start + p
        if punch_in <= s < punch_out:
            out += bytes((0xA0 + track, s & 0xFF, (s >> 8) & 0xFF))
        else:
            n = source * SAMPLES + p
            out += bytes((n & 0xFF, (n >> 8) & 0xFF, (n >> 16) & 0xFF))
    return bytes(out)


def main(image_path, list_path):
    with open(image_path, "rb") as f:
        image = f.read()
    count = 0
    with open(list_path) as listing:
        for line in listing:
            if not line.strip():
                continue
            cluster, track, start, source, punch_in, punch_out = (int(v) for v in line.split())
            got = image[cluster * CLUSTER_BYTES:(cluster + 1) * CLUSTER_BYTES]
            want = expected(track, start, source, punch_in, punch_out)
            if got != want:
                at = next(i for i in range(len(want)) if i >= len(got) or got[i] != want[i])
                print(f"cluster {cluster} (track {track}) differs at byte {at}: "
                      f"{got[at:at + 6].hex()} != {want[at:at + 6].hex()}")
                return 1
            count += 1
    print(f"OK {count}")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1], sys.argv[2]))
