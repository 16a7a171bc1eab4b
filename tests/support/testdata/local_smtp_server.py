#!/usr/bin/python3
"""A local SMTP server for the tests (Debian's python3-aiosmtpd).

Listens on 127.0.0.1 only. Every message received is written to OUTDIR as
N.eml (the DATA as sent) with N.json beside it ({"from", "to", "auth",
"tls"}), each file renamed into place once complete. The port it listens on
is written to PORTFILE the same way.

  local_smtp_server.py --outdir DIR --port-file FILE [--port N]
      [--mode plain|starttls|tls --cert PEM --key PEM]
      [--auth LOGIN|PLAIN --user U --password P] [--reject ADDRESS]
"""
import argparse
import asyncio
import json
import logging
import os
import ssl
import warnings

from aiosmtpd.smtp import SMTP, AuthResult, LoginPassword

MECHANISMS = ("LOGIN", "PLAIN")


def write_file(path, data):
    temp = path + ".part"
    with open(temp, "wb") as f:
        f.write(data)
    os.replace(temp, path)


class Handler:
    def __init__(self, outdir, reject):
        self.outdir = outdir
        self.reject = reject
        self.count = 0

    async def handle_RCPT(self, server, session, envelope, address, rcpt_options):
        if address in self.reject:
            return "550 5.1.1 Mailbox unknown"
        envelope.rcpt_tos.append(address)
        return "250 OK"

    async def handle_DATA(self, server, session, envelope):
        self.count += 1
        base = os.path.join(self.outdir, str(self.count))
        meta = {
            "from": envelope.mail_from,
            "to": envelope.rcpt_tos,
            "auth": getattr(session, "nodrix_mechanism", None),
            "tls": session.ssl is not None
                   or server.transport.get_extra_info("ssl_object") is not None,
        }
        write_file(base + ".json", json.dumps(meta).encode())
        write_file(base + ".eml", envelope.original_content)
        return "250 Message accepted"


def main():
    # The tests read what arrives; aiosmtpd's own warnings (AUTH without
    # TLS, refused handshakes) would only crowd their output.
    warnings.simplefilter("ignore")
    logging.getLogger("mail.log").setLevel(logging.CRITICAL)
    parser = argparse.ArgumentParser()
    parser.add_argument("--outdir", required=True)
    parser.add_argument("--port-file", required=True)
    parser.add_argument("--port", type=int, default=0)
    parser.add_argument("--mode", choices=("plain", "starttls", "tls"), default="plain")
    parser.add_argument("--cert")
    parser.add_argument("--key")
    parser.add_argument("--auth", choices=MECHANISMS)
    parser.add_argument("--user", default="")
    parser.add_argument("--password", default="")
    parser.add_argument("--reject", action="append", default=[])
    args = parser.parse_args()

    context = None
    if args.mode != "plain":
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.minimum_version = ssl.TLSVersion.TLSv1_2
        context.load_cert_chain(args.cert, args.key)

    def authenticator(server, session, envelope, mechanism, auth_data):
        ok = (isinstance(auth_data, LoginPassword)
              and auth_data.login.decode() == args.user
              and auth_data.password.decode() == args.password)
        if ok:
            session.nodrix_mechanism = mechanism
        return AuthResult(success=ok, handled=False)

    handler = Handler(args.outdir, set(args.reject))

    def factory():
        options = {}
        if args.auth:
            options.update(authenticator=authenticator, auth_required=True,
                           auth_require_tls=args.mode == "starttls",
                           auth_exclude_mechanism=[m for m in MECHANISMS if m != args.auth])
        if args.mode == "starttls":
            options.update(tls_context=context, require_starttls=True)
        return SMTP(handler, hostname="localhost", **options)

    loop = asyncio.new_event_loop()
    server = loop.run_until_complete(loop.create_server(
        factory, host="127.0.0.1", port=args.port,
        ssl=context if args.mode == "tls" else None))
    port = server.sockets[0].getsockname()[1]
    write_file(args.port_file, str(port).encode())
    loop.run_forever()


if __name__ == "__main__":
    main()
