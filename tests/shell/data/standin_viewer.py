#!/usr/bin/python3
# Stand-in help viewer for tests: records its start arguments and every
# message line it receives on the socket named by MORVA_VIEWER_SOCKET into
# the file named by VIEWER_LOG ("ARGS ..." first, then one line per message).
import os
import socket
import sys

log_path = os.environ["VIEWER_LOG"]
sock_path = os.environ["MORVA_VIEWER_SOCKET"]


def record(line):
    with open(log_path, "a") as log:
        log.write(line + "\n")


try:
    os.unlink(sock_path)
except FileNotFoundError:
    pass
server = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
server.bind(sock_path)
server.listen(8)
record("PID %d" % os.getpid())
record("ARGS " + " ".join(sys.argv[1:]))
while True:
    conn, _ = server.accept()
    with conn:
        data = b""
        while True:
            chunk = conn.recv(4096)
            if not chunk:
                break
            data += chunk
        for line in data.decode().splitlines():
            record(line)
