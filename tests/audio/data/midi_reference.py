#!/usr/bin/python3
# Parses MIDI byte streams with mido: each input line is one stream of hex
# bytes; for each the output holds one line per message mido parsed (its
# bytes in hex) and then a line "--".
import sys

import mido


def main(src, dst):
    with open(src) as inp, open(dst, "w") as out:
        for line in inp:
            parser = mido.Parser()
            parser.feed(bytes.fromhex(line.strip()))
            for msg in parser:
                out.write(" ".join("%02x" % b for b in msg.bytes()) + "\n")
            out.write("--\n")


if __name__ == "__main__":
    main(sys.argv[1], sys.argv[2])
