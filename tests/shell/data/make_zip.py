#!/usr/bin/python3
# Writes a zip archive whose member names are given verbatim (names a zip
# tool would refuse to store): make_zip.py ARCHIVE NAME=TEXT...
import sys
import zipfile

with zipfile.ZipFile(sys.argv[1], "w") as z:
    for item in sys.argv[2:]:
        name, text = item.split("=", 1)
        z.writestr(name, text)
