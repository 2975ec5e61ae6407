#!/usr/bin/env python3
"""Reads a key-log file (text records, CR LF lines) and checks it.

usage: keylog_check.py FILE ITEM...
  Each ITEM is a key name ("MENU/PREV") or, prefixed with "path:", a menu
  path's first line. The items must appear in this order among the file's
  "MacroEvent" records (others may come between). Also checked: the first
  record is "VersionRecord", an "Enable Keylog" record with a "Time" that
  strptime reads as "%Y-%b-%d %H:%M:%S" comes before the events, every line
  ends in CR LF, and the events' times (TimeHi:TimeLo) never decrease.
Prints the events as "name|type|time|text" and exits 0 when all holds, 1
with the reason otherwise.
"""
import re
import sys
import time


def records(data):
    if not data.endswith(b"\r\n") or b"\n" in data.replace(b"\r\n", b""):
        raise ValueError("a line does not end in CR LF")
    out, current = [], None
    for line in data.decode("latin-1").split("\r\n"):
        if line.startswith("BEGIN="):
            current = (line[6:], {})
        elif line.startswith("END=") and current:
            out.append(current)
            current = None
        elif current is not None and "=" in line:
            name, _, value = line.partition("=")
            current[1][name] = value
    return out


def main(argv):
    with open(argv[1], "rb") as f:
        recs = records(f.read())
    if not recs or recs[0][0] != "VersionRecord":
        print("the first record is not the version record")
        return 1
    enables = [i for i, r in enumerate(recs) if r[0] == "Enable Keylog"]
    if not enables:
        print("no Enable Keylog record")
        return 1
    time.strptime(recs[enables[0]][1]["Time"], "%Y-%b-%d %H:%M:%S")
    events = []
    for i, (name, fields) in enumerate(recs):
        if name != "MacroEvent":
            continue
        if i < enables[0]:
            print("an event before the first Enable Keylog record")
            return 1
        stamp = (int(fields["TimeHi"], 16) << 32) | int(fields["TimeLo"], 16)
        # A line break of a text is written as a backslash and "n".
        text = re.sub(r"\\(n|\\)", lambda m: "\n" if m.group(1) == "n" else "\\", fields.get("StringItem", ""))
        events.append((fields["ButtonName"], int(fields["EventType"], 16), stamp, text))
        print("%s|%d|%d|%s" % (fields["ButtonName"], events[-1][1], stamp, text.replace("\n", "\\n")))
    for a, b in zip(events, events[1:]):
        if b[2] < a[2]:
            print("time goes back: %r then %r" % (a, b))
            return 1
    at = 0
    for item in argv[2:]:
        while at < len(events):
            e = events[at]
            at += 1
            if item.startswith("path:"):
                if e[3] and e[3].split("\n")[0] == item[5:]:
                    break
            elif e[0] == item and not e[3]:
                break
        else:
            print("%r not found in order" % item)
            return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
