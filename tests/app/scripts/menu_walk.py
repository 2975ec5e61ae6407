#!/usr/bin/env python3
"""Walks the recorder's whole front-panel menu tree over its simulated
panel, with "DOWN", "ENTER" and "MENU/PREV" only, reading the LCD.

usage: menu_walk.py PTY LISTING

LISTING is a menu-tree listing (the menu tests' golden form): every list
with its entries in order, each entry shown or hidden, with its class, the
list it opens or its leaf's level, and its hidden group. The walk starts
on the root page, opens "MAIN MENU:" with "MENU/PREV", and in every list
goes from its first entry down to its last: a sub-list entry is opened,
walked and left with "MENU/PREV"; a leaf is opened, its shell page checked
(the class on line 0, "LEVEL n" on line 1) and closed with "ENTER". An
entry of no hidden group must show; an entry of a group may show or not
(the unit's options decide). The walk ends back on the root page.

Prints one line per entry reached ("entry: LIST|LABEL|CLASS|LEVEL", the
level empty for a sub-list entry), then "reached: N"; exits 0, or 1 with
the reason on the first step that failed.
"""
import os
import re
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import panel_peer  # noqa: E402

LIMIT = panel_peer.LIMIT
# How long a hidden group's trailing entries get to show after "DOWN".
END_WAIT = 2.0


class MenuPanel(panel_peer.Panel):
    """The panel peer's terminal, with the LCD's lines stripped of their
    padding and waits that may give up quietly."""

    def send(self, text):
        answer = self.ask(text)
        if answer != "OK":
            raise RuntimeError("%r answered %r" % (text, answer))

    def tap(self, key):
        self.send("press " + key)
        self.send("release " + key)

    def shown(self):
        first, second, _ = self.lcd()
        return first.rstrip(), second.rstrip()

    def wait(self, test, what, limit=LIMIT):
        """The LCD once `test` holds for it; None after `limit` seconds
        when `what` is None, else a failure naming `what`."""
        deadline = time.monotonic() + limit
        while True:
            shown = self.shown()
            if test(shown):
                return shown
            if time.monotonic() > deadline:
                if what is None:
                    return None
                raise RuntimeError("waited for %s; LCD stayed |%s|%s|" % (what, shown[0], shown[1]))
            time.sleep(0.01)


ENTRY = re.compile(r'^  (on |off) "([^"]*)" (\w+)(?: > "([^"]*)"| level (\d+))(?: (M_\w+))?$')
LIST = re.compile(r'^"([^"]*)" level (\d+), (\d+) entries$')


def read_listing(path):
    lists, current = {}, None
    for text in open(path):
        text = text.rstrip("\n")
        m = LIST.match(text)
        if m:
            current = lists.setdefault(m.group(1), [])
            continue
        m = ENTRY.match(text)
        if not m or current is None:
            raise RuntimeError("bad listing line %r" % text)
        current.append(dict(label=m.group(2), cls=m.group(3), opens=m.group(4),
                            level=int(m.group(5)) if m.group(5) else None, group=m.group(6)))
    return lists


class Walk:
    def __init__(self, panel, lists):
        self.panel, self.lists, self.reached = panel, lists, 0

    def candidates(self, entries, after):
        """The entries that may show next after index `after`: up to and
        including the first one of no group; whether such a one is there."""
        found = []
        for i in range(after + 1, len(entries)):
            found.append(i)
            if entries[i]["group"] is None:
                return found, True
        return found, False

    def next_shown(self, title, entries, after):
        found, certain = self.candidates(entries, after)
        if not found:
            return None
        labels = {entries[i]["label"]: i for i in found}
        shown = self.panel.wait(lambda s: s[0] == title and s[1] in labels,
                                "one of %s in %r" % (sorted(labels), title) if certain else None,
                                LIMIT if certain else END_WAIT)
        return labels[shown[1]] if shown else None

    def list(self, title):
        entries = self.lists[title]
        # A list reopens at its last chosen entry: the strip's start shows the first.
        self.panel.send("strip 1 0")
        i = self.next_shown(title, entries, -1)
        while i is not None:
            self.entry(title, entries[i])
            if not self.candidates(entries, i)[0]:
                break
            self.panel.tap("DOWN")
            i = self.next_shown(title, entries, i)

    def entry(self, title, e):
        self.reached += 1
        print("entry: %s|%s|%s|%s" % (title, e["label"], e["cls"], "" if e["level"] is None else e["level"]))
        self.panel.tap("ENTER")
        if e["opens"]:
            self.panel.wait(lambda s: s[0] == e["opens"], "list %r" % e["opens"])
            self.list(e["opens"])
            self.panel.tap("MENU/PREV")
        else:
            page = (e["cls"][:16], "LEVEL %d" % e["level"])
            self.panel.wait(lambda s: s == page, "the shell page |%s|%s|" % page)
            self.panel.tap("ENTER")
        self.panel.wait(lambda s: s == (title, e["label"]), "back on %r at %r" % (title, e["label"]))


def main(argv):
    panel = MenuPanel(argv[1])
    walk = Walk(panel, read_listing(argv[2]))
    try:
        panel.tap("MENU/PREV")
        panel.wait(lambda s: s[0] == "MAIN MENU:", "MAIN MENU:")
        walk.list("MAIN MENU:")
        panel.tap("MENU/PREV")
        shown = panel.wait(lambda s: s[0] != "MAIN MENU:", "the root page")
        print("root: |%s|%s|" % shown)
    except RuntimeError as e:
        print("failed after %d entries: %s" % (walk.reached, e))
        return 1
    print("reached: %d" % walk.reached)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
