#!/usr/bin/python3
"""A local FTP server for the tests: serves one folder on 127.0.0.1 with one
user, on a free port, which it prints as "PORT <n>" once it listens.

A file named "stall.bin" is answered with the opening reply of a download
and then nothing at all on the data connection (a server that stalls).

usage: ftp_server.py <root folder> <user> <password>
"""
import logging
import os
import sys

from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.handlers import FTPHandler
from pyftpdlib.servers import FTPServer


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
    root, user, password = sys.argv[1:4]
    logging.basicConfig(level=logging.ERROR)
    authorizer = DummyAuthorizer()
    authorizer.add_user(user, password, root, perm="elradfmwMT")
    handler = TestHandler
    handler.authorizer = authorizer
    handler.permit_foreign_addresses = False
    # Refused log-ins are answered at once (the tests try wrong ones).
    handler.auth_failed_timeout = 0
    server = FTPServer(("127.0.0.1", 0), handler)
    print("PORT %d" % server.address[1], flush=True)
    server.serve_forever(timeout=0.5)


if __name__ == "__main__":
    main()
