#!/usr/bin/python3
"""A loopback SMTP server for the alert tests (aiosmtpd): STARTTLS required before a
login, or TLS from the start; each message is written to OUTDIR as a JSON file.

usage: smtp_server.py starttls|tls|plain PORT CERT KEY USER PASSWORD OUTDIR
(plain: no TLS at all, a login in the clear allowed; what a client must refuse)
Prints "ready" once it accepts connections; stops on SIGTERM.
"""
import json
import os
import signal
import socket
import ssl
import sys
import threading

from aiosmtpd.controller import Controller
from aiosmtpd.smtp import AuthResult, LoginPassword

mode, port, cert, key, user, password, outdir = sys.argv[1:8]


class Handler:
    async def handle_DATA(self, server, session, envelope):
        n = len(os.listdir(outdir))
        record = {
            "from": envelope.mail_from,
            "to": envelope.rcpt_tos,
            "data": envelope.content.decode("utf-8", "replace"),
            "authenticated": bool(session.authenticated),
            # STARTTLS sets session.ssl; TLS from the start shows on the transport.
            "tls": session.ssl is not None
            or server.transport.get_extra_info("ssl_object") is not None,
        }
        tmp = os.path.join(outdir, ".%04d.tmp" % n)
        with open(tmp, "w") as f:
            json.dump(record, f)
        os.rename(tmp, os.path.join(outdir, "%04d.json" % n))
        return "250 OK"


def authenticate(server, session, envelope, mechanism, auth_data):
    ok = (isinstance(auth_data, LoginPassword) and auth_data.login.decode() == user
          and auth_data.password.decode() == password)
    return AuthResult(success=ok)


context = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
context.load_cert_chain(cert, key)
options = dict(hostname="127.0.0.1", port=int(port), authenticator=authenticate,
               auth_required=True)
if mode == "tls":
    # The connection is encrypted from its first byte: a login needs no STARTTLS.
    controller = Controller(Handler(), ssl_context=context, auth_require_tls=False, **options)
elif mode == "plain":
    controller = Controller(Handler(), auth_require_tls=False, **options)
else:
    controller = Controller(Handler(), tls_context=context, require_starttls=True, **options)
# The readiness probe of Controller.start() speaks plain SMTP: with TLS from the start
# it only needs a connection that completes the handshake.
if mode == "tls":
    def trigger():
        probe = ssl.create_default_context()
        probe.check_hostname = False
        probe.verify_mode = ssl.CERT_NONE
        with socket.create_connection(("127.0.0.1", int(port)), timeout=5) as raw:
            with probe.wrap_socket(raw) as s:
                s.recv(1024)
    controller._trigger_server = trigger
controller.start()
# One write of the whole line: the test closes its end once it has read it.
os.write(1, b"ready\n")
os.dup2(os.open(os.devnull, os.O_WRONLY), 1)
done = threading.Event()
signal.signal(signal.SIGTERM, lambda *a: done.set())
done.wait()
controller.stop()
