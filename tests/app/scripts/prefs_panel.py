#!/usr/bin/env python3
"""A peer of the recorder's simulated front panel that goes to menu entries
by their labels and reads the pages they open.

usage: prefs_panel.py PTY STEP...
  menu:A>B>C   from the root page: MENU/PREV opens "MAIN MENU:"; each list
               reopens at its last chosen entry, from where DOWN or UP (by
               the tree's listing) goes on until line 1 is the label, and
               ENTER opens it (a sub-list shows its title on line 0 before
               the next label is looked for)
  page:L0|L1   waits until the LCD shows exactly these two lines (their
               trailing blanks left out); prints the LCD as panel_peer
               does ("lcd: |line 0|line 1| cursor X Y on|off")
  keys:K,K     presses and releases each key in turn
  seek:K|TEXT  presses K until line 1 starts with TEXT (a list whose
               order the test does not know; a message a press brings up
               is closed by the next); after 20 presses UP and DOWN swap,
               and after 40 more it fails
  walk:K       prints the page shown ("page: |line 0|line 1|"), then presses
               K and prints each new page until one press changes nothing
               for a second and a half (the end of a list that does not
               wrap), 64 presses at most
  absent:L     in the list shown, DOWN through every entry (the list's
               length in steps, each given half a second to show); fails
               when an entry labelled L is shown
  any step of panel_peer.py (send:, lcd:, lcd1:, notlcd:, clear:, ...)

Every wait gives up after panel_peer's limit. Exits 0 when every step
passed, 1 with the reason on the first that failed.
"""
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import menu_walk  # noqa: E402
import panel_peer  # noqa: E402

# Every list of the tree with its entries in order (hidden ones too).
LISTS = menu_walk.read_listing(os.path.join(HERE, "..", "..", "menu", "data", "menu_tree_full.txt"))


class PrefsPanel(menu_walk.MenuPanel):
    """The menu walk's panel (taps, LCD lines without their padding, waits),
    which goes to entries by their labels."""

    def open_entry(self, label):
        """In the list shown, goes to `label` ("DOWN" or "UP" by the
        listing's order from the entry the list reopened at) and opens it."""
        title = self.wait(lambda s: s[0] in LISTS and s[1] != "", "a list")[0]
        order = [e["label"] for e in LISTS[title]]
        if label not in order:
            raise RuntimeError("%r is no entry of %r" % (label, title))
        for _ in range(len(order) + 1):
            # Line 1 is written after line 0: wait for a whole list page.
            shown = self.wait(lambda s: s[0] == title and s[1] in order, "list %r" % title)
            if shown[1] == label:
                self.tap("ENTER")
                return title
            self.tap("DOWN" if order.index(label) > order.index(shown[1]) else "UP")
            before = shown
            self.wait(lambda s: s != before, "a step in %r towards %r" % (title, label))
        raise RuntimeError("%r not reached in %r" % (label, title))

    def settled(self):
        """The LCD once it has held still for 0.4 seconds (a page still
        being drawn is read whole)."""
        shown = self.shown()
        while True:
            later = self.wait(lambda s: s != shown, None, 0.4)
            if later is None:
                return shown
            shown = later

    def menu(self, path):
        self.tap("MENU/PREV")
        self.wait(lambda s: s[0] == "MAIN MENU:", "MAIN MENU:")
        labels = path.split(">")
        for i, label in enumerate(labels):
            title = self.open_entry(label)
            if i + 1 < len(labels):
                self.wait(lambda s: s[0] != title, "the list of %r" % label)


def run(panel, step):
    kind, _, arg = step.partition(":")
    if kind == "menu":
        panel.menu(arg)
    elif kind == "page":
        want = tuple(arg.split("|", 1))
        panel.wait(lambda s: s == want, "|%s|%s|" % want)
        print("lcd: |%s|%s| cursor %s" % panel.lcd())
    elif kind == "absent":
        title = panel.wait(lambda s: s[0] in LISTS and s[1] != "", "a list")[0]
        seen = [panel.shown()[1]]
        for _ in range(len(LISTS[title])):
            before = panel.shown()
            panel.tap("DOWN")
            panel.wait(lambda s: s != before, None, 0.5)
            seen.append(panel.shown()[1])
        print("seen: " + ", ".join(seen))
        if arg in seen:
            raise RuntimeError("%r shown in %r" % (arg, title))
    elif kind == "walk":
        shown = panel.settled()
        print("page: |%s|%s|" % shown)
        for _ in range(64):
            panel.tap(arg)
            after = panel.wait(lambda s: s != shown, None, 1.5)
            if after is None:
                break
            # Line 1 may follow line 0 a moment later: the page once it
            # holds still.
            while True:
                again = panel.wait(lambda s: s != after, None, 0.2)
                if again is None:
                    break
                after = again
            shown = after
            print("page: |%s|%s|" % shown)
    elif kind == "seek":
        key, _, text = arg.partition("|")
        back = {"UP": "DOWN", "DOWN": "UP"}.get(key, key)
        for press in [key] * 20 + [back] * 40:
            shown = panel.settled()
            if shown[1].startswith(text):
                print("lcd: |%s|%s| cursor %s" % panel.lcd())
                break
            panel.tap(press)
            panel.wait(lambda s: s != shown, None, 1.5)
        else:
            raise RuntimeError("%r never on line 1; LCD |%s|%s|" % ((text,) + panel.shown()))
    elif kind == "keys":
        for key in arg.split(","):
            panel.tap(key)
    else:
        panel_peer.run(panel, step)


if __name__ == "__main__":
    sys.exit(panel_peer.main(sys.argv, PrefsPanel, run))
