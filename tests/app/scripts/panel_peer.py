#!/usr/bin/env python3
"""A peer of the recorder's simulated front panel: opens the panel's
pseudo-terminal and works through the steps given, one argument each.

usage: panel_peer.py PTY STEP...
  send:LINE        writes LINE and reads its one-line answer; fails unless
                   it is "OK"
  refuse:LINE      writes LINE; fails unless the answer is one "ERR ..." line
                   (printed as "refused: ...")
  lcd:TEXT         asks for the LCD until line 0 starts with TEXT
  lcd1:TEXT        the same for line 1
  notlcd:TEXT      asks for the LCD until line 0 no longer starts with TEXT
  notlcd1:TEXT     the same for line 1
  same             asks for the LCD; fails unless it is what the last lcd
                   step read (nothing changed meanwhile)
  clear:TEXT       while line 0 starts with anything but TEXT, presses and
                   releases CANCEL (closes the message pages start-up left)
  lights           asks for the lit keys; prints them
  lit:CODE         asks for the lit keys until key CODE is among them
  unlit:CODE       asks for the lit keys until key CODE is not among them
  sleep:SECONDS    waits that long (a pause between two keys)

Every LCD or light wait gives up after 30 seconds. Prints each LCD it settles on as
"lcd: |line 0|line 1| cursor X Y on|off" and exits 0 when every step passed,
1 with the reason on the first that failed.
"""
import os
import select
import sys
import time

LIMIT = 30.0


class Panel:
    def __init__(self, path):
        self.fd = os.open(path, os.O_RDWR | os.O_NOCTTY)
        self.pending = b""
        self.last = None

    def line(self):
        deadline = time.monotonic() + LIMIT
        while b"\n" not in self.pending:
            left = deadline - time.monotonic()
            if left <= 0:
                raise RuntimeError("no answer from the panel")
            ready, _, _ = select.select([self.fd], [], [], left)
            if ready:
                self.pending += os.read(self.fd, 4096)
        text, _, self.pending = self.pending.partition(b"\n")
        return text.decode("ascii", "replace")

    def ask(self, text):
        os.write(self.fd, text.encode("latin-1") + b"\n")
        return self.line()

    def lcd(self):
        first = self.ask("lcd")
        second, cursor = self.line(), self.line()
        if not (first.startswith("LCD 0 |") and second.startswith("LCD 1 |") and cursor.startswith("CURSOR ")):
            raise RuntimeError("bad LCD answer: %r %r %r" % (first, second, cursor))
        return first[7:23], second[7:23], cursor[7:]

    def wait_lcd(self, test):
        deadline = time.monotonic() + LIMIT
        while True:
            shown = self.lcd()
            if test(shown):
                self.last = shown
                print("lcd: |%s|%s| cursor %s" % shown)
                return
            if time.monotonic() > deadline:
                raise RuntimeError("LCD stayed |%s|%s|" % shown[:2])
            time.sleep(0.02)


def run(panel, step):
    kind, _, arg = step.partition(":")
    if kind == "send":
        answer = panel.ask(arg)
        if answer != "OK":
            raise RuntimeError("%r answered %r" % (arg, answer))
    elif kind == "refuse":
        answer = panel.ask(arg)
        if not answer.startswith("ERR "):
            raise RuntimeError("%r answered %r" % (arg, answer))
        print("refused: " + answer[4:])
    elif kind == "lcd":
        panel.wait_lcd(lambda s: s[0].startswith(arg))
    elif kind == "lcd1":
        panel.wait_lcd(lambda s: s[1].startswith(arg))
    elif kind == "notlcd":
        panel.wait_lcd(lambda s: not s[0].startswith(arg))
    elif kind == "notlcd1":
        panel.wait_lcd(lambda s: not s[1].startswith(arg))
    elif kind == "same":
        shown = panel.lcd()
        if shown != panel.last:
            raise RuntimeError("LCD changed to |%s|%s|" % shown[:2])
    elif kind == "clear":
        deadline = time.monotonic() + LIMIT
        while not panel.lcd()[0].startswith(arg):
            if time.monotonic() > deadline:
                raise RuntimeError("no %r page" % arg)
            run(panel, "send:press CANCEL")
            run(panel, "send:release CANCEL")
            time.sleep(0.05)
    elif kind == "lights":
        print("lights: " + panel.ask("lights"))
    elif kind in ("lit", "unlit"):
        want = kind == "lit"
        deadline = time.monotonic() + LIMIT
        while True:
            answer = panel.ask("lights")
            if (arg in answer.split()[1:]) == want:
                print("lights: " + answer)
                break
            if time.monotonic() > deadline:
                raise RuntimeError("key %s stayed %s: %r" % (arg, "unlit" if want else "lit", answer))
            time.sleep(0.02)
    elif kind == "sleep":
        time.sleep(float(arg))
    else:
        raise RuntimeError("unknown step %r" % step)


def main(argv, make_panel=None, run_step=None):
    """Runs the steps of argv[2:] on the panel at argv[1]; scripts that
    build on this one pass their own panel class and step runner."""
    make_panel = make_panel or Panel
    run_step = run_step or run
    panel = make_panel(argv[1])
    for step in argv[2:]:
        try:
            run_step(panel, step)
        except RuntimeError as e:
            print("failed at %s: %s" % (step, e))
            return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
