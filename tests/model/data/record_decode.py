#!/usr/bin/python3
"""Decodes fixed-layout record images from a binary record file,
independently of the C++ code, and prints one "name=value" line per field
(decimal, signed where the field is signed).

usage: record_decode.py npe|system FILE OFFSET

npe: the 1416-byte edit-parameter image at OFFSET.
system: the system record's four numbers at OFFSET, then its edit
parameters (prefixed "NPE.").
"""
import struct
import sys

NPE_SIZE = 1416


def npe(data, at):
    if len(data) < at + NPE_SIZE:
        raise SystemExit("short image: %d bytes" % (len(data) - at))
    b = data[at:at + NPE_SIZE]
    out = []
    fields = [
        ("FromTracks0", "<I", 0), ("FromTracks1", "<I", 4),
        ("FromStart", "<q", 8), ("FromEnd", "<q", 16), ("FromRef", "<q", 24),
        ("ToTracks0", "<I", 32), ("ToTracks1", "<I", 36), ("ToStart", "<q", 40),
        ("LoopCount", "<i", 48), ("SlideTime", "<i", 52), ("EditXfadeTime", "<i", 56),
        ("EditXfadeCount", "<i", 60), ("EditMode", "<i", 64), ("PointCount", "<i", 68),
        ("GainStart", "<i", 1260), ("GainEnd", "<i", 1264), ("PunchXfadeTime", "<i", 1268),
        ("DonePunchXfadeTime", "<i", 1272), ("PlayXfadeTime", "<i", 1276),
        ("XfadeType", "<i", 1280), ("PitchChange", "<i", 1284), ("ToEnd", "<q", 1288),
    ]
    for name, fmt, off in fields:
        out.append((name, struct.unpack_from(fmt, b, off)[0]))
    for i in range(99):
        out.append(("Point%02d" % i, struct.unpack_from("<q", b, 72 + 8 * i)[0]))
        out.append(("Type%02d" % i, struct.unpack_from("<i", b, 864 + 4 * i)[0]))
    reserved = b[1296:1416]
    out.append(("Reserved", reserved.hex()))
    return out


def main():
    kind, path, offset = sys.argv[1], sys.argv[2], int(sys.argv[3])
    with open(path, "rb") as f:
        data = f.read()
    if kind == "npe":
        fields = npe(data, offset)
    elif kind == "system":
        names = ("ClusterSize", "Unused2", "Unused3", "Unused4")
        fields = list(zip(names, struct.unpack_from("<4I", data, offset)))
        fields += [("NPE." + k, v) for k, v in npe(data, offset + 16)]
    else:
        raise SystemExit("unknown kind " + kind)
    for name, value in fields:
        print("%s=%s" % (name, value))


main()
