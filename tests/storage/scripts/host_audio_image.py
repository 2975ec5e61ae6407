#!/usr/bin/env python3
"""Writes and checks the disk image of the host audio path tests.

    host_audio_image.py write IMAGE MEGABYTES
        Fills the image with a counter: every 3-byte sample (little-endian,
        24 bits) holds its own index in the image, modulo 2^24.

    host_audio_image.py check IMAGE LIST
        Each line of LIST names one recorded cluster as the recorder
        reported it:
            cluster track start in out source upto
        start is the project sample of the cluster's sample 0; [in, out) the
        samples the report says were recorded; source the cluster the
        samples outside it were read from (-1: not checked, an earlier
        recording of the same samples is there); upto the project sample
        from which a later report of the same samples takes over (-1:
        none).
        Recorded samples must hold the input pattern of the track at their
        project sample: (track << 18) | (sample & 0x3FFFF); the others the
        counter of the source cluster. Prints "OK n" or the first
        difference and exits 1.
"""
import sys

CLUSTER_BYTES = 98304
SAMPLES = CLUSTER_BYTES // 3


def counter_cluster(c):
    out = bytearray(CLUSTER_BYTES)
    base = c * SAMPLES
    low = bytes(((base + p) & 0xFF) for p in range(256)) * (SAMPLES // 256)
    out[0::3] = low
    out[1::3] = bytes((((base + p) >> 8) & 0xFF) for p in range(SAMPLES))
    out[2::3] = bytes((((base + p) >> 16) & 0xFF) for p in range(SAMPLES))
    return out


def write(path, megabytes):
    clusters = megabytes * 1024 * 1024 // CLUSTER_BYTES
    with open(path, "wb") as f:
        for c in range(clusters):
            f.write(counter_cluster(c))
        f.truncate(megabytes * 1024 * 1024)
    print(f"OK {clusters}")
    return 0


def sample(value):
    return bytes((value & 0xFF, (value >> 8) & 0xFF, (value >> 16) & 0xFF))


def check(image_path, list_path):
    with open(image_path, "rb") as f:
        image = f.read()
    count = 0
    with open(list_path) as listing:
        for line in listing:
            if not line.strip():
                continue
            cluster, track, start, rin, rout, source, upto = (int(v) for v in line.split())
            got = image[cluster * CLUSTER_BYTES:(cluster + 1) * CLUSTER_BYTES]
            for p in range(SAMPLES):
                s = start + p
                if upto >= 0 and s >= upto:
                    break
                if rin <= p < rout:
                    want = sample((track << 18) | (s & 0x3FFFF))
                elif source >= 0:
                    want = sample(source * SAMPLES + p)
                else:
                    continue
                if got[3 * p:3 * p + 3] != want:
                    print(f"cluster {cluster} (track {track}) sample {p} (project {s}): "
                          f"{got[3 * p:3 * p + 3].hex()} != {want.hex()}")
                    return 1
            count += 1
    print(f"OK {count}")
    return 0


if __name__ == "__main__":
    if len(sys.argv) == 4 and sys.argv[1] == "write":
        sys.exit(write(sys.argv[2], int(sys.argv[3])))
    if len(sys.argv) == 4 and sys.argv[1] == "check":
        sys.exit(check(sys.argv[2], sys.argv[3]))
    print(__doc__)
    sys.exit(2)
