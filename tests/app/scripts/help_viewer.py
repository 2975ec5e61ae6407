#!/usr/bin/python3
"""A stand-in for the help viewer that writes down what the recorder asks of
it: started with the document as its one argument and MORVA_VIEWER_SOCKET
naming the local socket it listens on, it appends to "viewer-record.txt"
beside the socket one line "start ARGS" for its start and one "line TEXT"
for each message line the recorder sends. Like the viewer it stands for,
it ends on the close command ("SCmd cmd=66", CANCEL on the panel), and
also when the recorder that started it has gone, or after two quiet
minutes.
With a file "viewer-mute" beside the socket it writes down its start and
ends without ever listening: a viewer that has not taken over the keys.
"""
import os
import socket
import sys
import time

QUIET = 120.0


def main():
    path = os.environ["MORVA_VIEWER_SOCKET"]
    record = os.path.join(os.path.dirname(path), "viewer-record.txt")

    def note(text):
        with open(record, "a") as f:
            f.write(text + "\n")

    if os.path.exists(os.path.join(os.path.dirname(path), "viewer-mute")):
        note("start " + " ".join(sys.argv[1:]) + " (mute)")
        return 0
    try:
        os.unlink(path)
    except FileNotFoundError:
        pass
    server = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    server.bind(path)
    server.listen(8)
    server.settimeout(0.5)
    note("start " + " ".join(sys.argv[1:]))
    parent = os.getppid()
    last = time.monotonic()
    while os.getppid() == parent and time.monotonic() - last < QUIET:
        try:
            conn, _ = server.accept()
        except socket.timeout:
            continue
        last = time.monotonic()
        conn.settimeout(2.0)
        data = b""
        try:
            while True:
                chunk = conn.recv(4096)
                if not chunk:
                    break
                data += chunk
        except socket.timeout:
            pass
        conn.close()
        closed = False
        for line in data.decode("latin-1").splitlines():
            if line:
                note("line " + line)
                closed = closed or line == "SCmd cmd=66"
        if closed:
            break
    server.close()
    try:
        os.unlink(path)
    except FileNotFoundError:
        pass
    return 0


if __name__ == "__main__":
    sys.exit(main())
