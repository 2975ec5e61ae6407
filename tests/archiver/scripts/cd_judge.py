#!/usr/bin/python3
"""Judges a CD-audio export with numpy; prints "key value" lines.

  cd_judge.py match OUT REF
      OUT: a 16-bit WAV; REF: the reference converter's output (any depth),
      rounded to 16 bits. max: the largest difference in LSB, mean: the mean
      difference, frames: the frames compared.
  cd_judge.py sine OUT CHANNEL FREQ DBFS SKIP [IDEAL]
      The channel against the ideal sine sin(2 pi FREQ n / rate) at DBFS,
      SKIP frames left out at both ends. amplitude: the amplitude the
      correlation with the ideal gives back, over the ideal's; error_dbfs:
      the RMS of the difference, in dB of full scale. IDEAL: a raw file of
      32-bit floats to write the ideal into (for sox).
  cd_judge.py nowrap OUT CHANNEL PERIOD
      A full-scale square wave of PERIOD input frames at the input rate
      48000 (high for the first half): wrapped counts the samples more than
      2 output frames inside a half period whose sign is the other half's.
"""
import subprocess
import sys
import tempfile

import numpy as np


def read(path):
    """The file's frames as floats of full scale 1, and its rate."""
    rate = int(subprocess.run(["soxi", "-r", path], check=True, capture_output=True, text=True).stdout)
    channels = int(subprocess.run(["soxi", "-c", path], check=True, capture_output=True, text=True).stdout)
    with tempfile.NamedTemporaryFile(suffix=".raw") as raw:
        subprocess.run(["sox", path, "-t", "raw", "-e", "signed", "-b", "32", "-L", raw.name], check=True)
        data = np.fromfile(raw.name, dtype="<i4").astype(np.float64) / 2.0**31
    return data.reshape(-1, channels), rate


def main():
    mode = sys.argv[1]
    out, rate = read(sys.argv[2])
    if mode == "match":
        ref, _ = read(sys.argv[3])
        n = min(len(out), len(ref))
        diff = np.round(out[:n] * 32768) - np.round(ref[:n] * 32768)
        print("max", int(np.abs(diff).max()))
        print("mean", float(diff.mean()))
        print("frames", n)
    elif mode == "sine":
        channel, freq, dbfs, skip = int(sys.argv[3]), float(sys.argv[4]), float(sys.argv[5]), int(sys.argv[6])
        level = 10 ** (dbfs / 20)
        n = np.arange(len(out))
        ideal = level * np.sin(2 * np.pi * freq * n / rate)
        x = out[skip:len(out) - skip, channel]
        s = np.sin(2 * np.pi * freq * n[skip:len(out) - skip] / rate)
        print("amplitude", float(2 * np.dot(x, s) / len(x)) / level)
        err = x - ideal[skip:len(out) - skip]
        print("error_dbfs", float(20 * np.log10(np.sqrt(np.mean(err**2)) + 1e-30)))
        if len(sys.argv) > 7:
            ideal.astype("<f4").tofile(sys.argv[7])
    elif mode == "nowrap":
        channel, period = int(sys.argv[3]), int(sys.argv[4])
        x = out[:, channel]
        t = np.arange(len(x)) * 48000.0 / rate  # the input frame each output frame stands at
        phase = np.mod(t, period)
        edge = 2 * 48000.0 / rate
        high = (phase > edge) & (phase < period / 2 - edge)
        low = (phase > period / 2 + edge) & (phase < period - edge)
        print("wrapped", int(np.sum(x[high] < 0) + np.sum(x[low] > 0)))
        print("peak", float(np.abs(x).max()))
    return 0


if __name__ == "__main__":
    sys.exit(main())
