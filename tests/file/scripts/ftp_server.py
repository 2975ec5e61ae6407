#!/usr/bin/python3
"""A local FTP server for the tests: serves one folder on 127.0.0.1 with one
user, on a free port, which it prints as "PORT <n>" once it listens.

A file named "stall.bin" is answered with the opening reply of a download
and then nothing at all on the data connection (a server that stalls).

With a fourth argument every upload is cut after a number of bytes:
"keep:<n>" stores only the first n bytes yet answers the transfer as
complete (a server that loses data quietly); "fail:<n>" refuses the bytes
beyond n as a full disk does and aborts the transfer (426).

usage: ftp_server.py <root folder> <user> <password> [keep:<n>|fail:<n>]
"""
import errno
import logging
import os
import sys

from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.filesystems import AbstractedFS
from pyftpdlib.handlers import FTPHandler
from pyftpdlib.servers import FTPServer

CUT = None  # (mode, bytes) when uploads are cut


class CutFile:
    """An uploaded file that takes no more than CUT's bytes."""

    def __init__(self, fd):
        self._fd = fd
        self._stored = 0

    def write(self, chunk):
        mode, limit = CUT
        room = max(0, limit - self._stored)
        if len(chunk) > room and mode == "fail":
            self._fd.write(chunk[:room])
            self._stored += room
            raise OSError(errno.ENOSPC, os.strerror(errno.ENOSPC))
        self._fd.write(chunk[:room])
        self._stored += min(room, len(chunk))
        return len(chunk)

    def __getattr__(self, name):
        return getattr(self._fd, name)


class CutFS(AbstractedFS):
    def open(self, filename, mode):
        fd = AbstractedFS.open(self, filename, mode)
        return CutFile(fd) if CUT and "w" in mode else fd


class TestHandler(FTPHandler):
    def ftp_RETR(self, file):
        if os.path.basename(file) == "stall.bin":
            self.respond("150 File status okay. About to open data connection.")
            return file
        return FTPHandler.ftp_RETR(self, file)

    def ftp_QUIT(self, line):
        # The tests read which sessions were closed by their client.
        print("QUIT", flush=True)
        return FTPHandler.ftp_QUIT(self, line)


def main():
    global CUT
    root, user, password = sys.argv[1:4]
    if len(sys.argv) > 4:
        mode, limit = sys.argv[4].split(":")
        CUT = (mode, int(limit))
    logging.basicConfig(level=logging.ERROR)
    authorizer = DummyAuthorizer()
    authorizer.add_user(user, password, root, perm="elradfmwMT")
    handler = TestHandler
    handler.authorizer = authorizer
    handler.abstracted_fs = CutFS
    handler.permit_foreign_addresses = False
    # Refused log-ins are answered at once (the tests try wrong ones).
    handler.auth_failed_timeout = 0
    server = FTPServer(("127.0.0.1", 0), handler)
    print("PORT %d" % server.address[1], flush=True)
    server.serve_forever(timeout=0.5)


if __name__ == "__main__":
    main()
