#!/usr/bin/python3
# Local SMTP sink for tests: listens on 127.0.0.1 (a free port, printed as
# "PORT <n>"), and stores each message it takes in the folder given as the
# first argument: message-<n>.eml (as received), and, parsed by Python's
# e-mail package, envelope-<n>.txt, body-<n>.txt and attachment-<n>.bin.
# With "--tls CERT KEY" it offers STARTTLS and takes mail only after it;
# envelope-<n>.txt then says "TLS yes".
import asyncio
import email
import email.policy
import os
import ssl
import sys

from aiosmtpd.smtp import SMTP

out = sys.argv[1]
tls = None
if len(sys.argv) >= 5 and sys.argv[2] == "--tls":
    tls = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
    tls.load_cert_chain(sys.argv[3], sys.argv[4])
count = 0


class Handler:
    async def handle_DATA(self, server, session, envelope):
        global count
        count += 1
        base = os.path.join(out, "%s-%d")
        with open(base % ("message", count) + ".eml", "wb") as f:
            f.write(envelope.original_content)
        msg = email.message_from_bytes(envelope.original_content, policy=email.policy.default)
        with open(base % ("envelope", count) + ".txt", "w") as f:
            f.write("TLS %s\n" % ("yes" if session.ssl else "no"))
            f.write("FROM %s\n" % envelope.mail_from)
            for r in envelope.rcpt_tos:
                f.write("TO %s\n" % r)
            f.write("To: %s\nSubject: %s\n" % (msg["To"], msg["Subject"]))
        parts = [p for p in msg.walk() if not p.is_multipart()]
        with open(base % ("body", count) + ".txt", "wb") as f:
            f.write(parts[0].get_payload(decode=True))
        for p in parts[1:]:
            with open(base % ("attachment", count) + ".bin", "wb") as f:
                f.write(p.get_payload(decode=True))
        with open(base % ("done", count) + ".txt", "w") as f:
            f.write("%d parts\n" % len(parts))
        return "250 OK"


async def main():
    loop = asyncio.get_running_loop()
    server = await loop.create_server(lambda: SMTP(Handler(), tls_context=tls, require_starttls=tls is not None), "127.0.0.1", 0)
    print("PORT %d" % server.sockets[0].getsockname()[1], flush=True)
    await asyncio.Event().wait()


asyncio.run(main())
