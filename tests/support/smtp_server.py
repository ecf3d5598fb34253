#!/usr/bin/python3
"""A real SMTP server for the mail tests, on a free port of 127.0.0.1.

Serve:  smtp_server.py --spool DIR [--auth USER:PASS] [--reject ADDR] [--tls CERT KEY]
                      [--implicit-tls] [--stall [greet|data|quit]]
        --implicit-tls   TLS from the first byte (smtps) with the --tls certificate
        --stall greet    accepts connections and never greets (the default of --stall)
        --stall data     takes the message body and never answers it ("BODY" is printed)
        --stall quit     accepts the message and never answers QUIT ("QUIT" is printed)
Prints "PORT <n>" once listening, "CONNECT" for each connection, "AUTH ok|refused <user>"
for each login and "MAIL <json>" for each message taken (envelope, TLS, login, .eml file).

Parse:  smtp_server.py --parse FILE   prints the message as JSON, read with the email package.
"""
import argparse
import asyncio
import base64
import email
import email.policy
import json
import os
import ssl
import sys


def out(line):
    sys.stdout.write(line + "\n")
    sys.stdout.flush()


def parse(path):
    with open(path, "rb") as f:
        msg = email.message_from_binary_file(f, policy=email.policy.default)
    body = msg.get_body(preferencelist=("plain",))
    atts = []
    for part in msg.iter_attachments():
        atts.append({"filename": part.get_filename(),
                     "data": base64.b64encode(part.get_payload(decode=True) or b"").decode()})
    print(json.dumps({
        "from": str(msg.get("From", "")),
        "to": str(msg.get("To", "")),
        "subject": str(msg.get("Subject", "")),
        "date": str(msg.get("Date", "")),
        "message_id": str(msg.get("Message-ID", "")),
        "mime_version": str(msg.get("MIME-Version", "")),
        "body": body.get_content() if body is not None else None,
        "attachments": atts,
        "defects": len(msg.defects),
    }))


class StallProtocol(asyncio.Protocol):
    def connection_made(self, transport):
        self.transport = transport
        out("CONNECT")

    def data_received(self, data):
        pass


def serve(args):
    from aiosmtpd.smtp import SMTP, AuthResult

    loop = asyncio.new_event_loop()
    asyncio.set_event_loop(loop)
    counter = [0]

    class Handler:
        async def handle_RCPT(self, server, session, envelope, address, rcpt_options):
            if args.reject and address == args.reject:
                return "550 5.1.1 No such user here"
            envelope.rcpt_tos.append(address)
            return "250 OK"

        async def handle_DATA(self, server, session, envelope):
            if args.stall == "data":
                out("BODY")
                await asyncio.get_running_loop().create_future()
            counter[0] += 1
            path = os.path.join(args.spool, "mail-%d.eml" % counter[0])
            with open(path, "wb") as f:
                f.write(envelope.original_content or envelope.content)
            out("MAIL " + json.dumps({
                "mail_from": envelope.mail_from,
                "rcpt_tos": envelope.rcpt_tos,
                # STARTTLS sets session.ssl; implicit TLS shows on the transport.
                "tls": session.ssl is not None or server.transport.get_extra_info("ssl_object") is not None,
                "login": session.auth_data if session.authenticated else None,
                "file": path,
            }))
            return "250 Message accepted"

        async def handle_QUIT(self, server, session, envelope):
            out("QUIT")
            if args.stall == "quit":
                await asyncio.get_running_loop().create_future()
            return "221 Bye"

    def authenticator(server, session, envelope, mechanism, auth_data):
        user = auth_data.login.decode()
        ok = args.auth is not None and (user + ":" + auth_data.password.decode()) == args.auth
        out("AUTH %s %s %s" % ("ok" if ok else "refused", mechanism, user))
        return AuthResult(success=ok, handled=False, auth_data=user if ok else None)

    tls_context = None
    if args.tls:
        tls_context = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
        tls_context.load_cert_chain(args.tls[0], args.tls[1])

    class Smtp(SMTP):
        def connection_made(self, transport):
            out("CONNECT")
            super().connection_made(transport)

    def factory():
        kw = dict(hostname="test.invalid", tls_context=tls_context, require_starttls=False)
        if args.auth is not None:
            kw.update(authenticator=authenticator, auth_require_tls=False)
        return Smtp(Handler(), **kw)

    implicit = None
    if args.implicit_tls:
        implicit, tls_context = tls_context, None
    server = loop.run_until_complete(loop.create_server(factory, "127.0.0.1", 0, ssl=implicit))
    out("PORT %d" % server.sockets[0].getsockname()[1])
    loop.run_forever()


def stall():
    loop = asyncio.new_event_loop()
    asyncio.set_event_loop(loop)
    server = loop.run_until_complete(loop.create_server(StallProtocol, "127.0.0.1", 0))
    out("PORT %d" % server.sockets[0].getsockname()[1])
    loop.run_forever()


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--spool")
    p.add_argument("--auth")
    p.add_argument("--reject")
    p.add_argument("--tls", nargs=2)
    p.add_argument("--implicit-tls", action="store_true")
    p.add_argument("--stall", nargs="?", const="greet", choices=["greet", "data", "quit"])
    p.add_argument("--parse")
    args = p.parse_args()
    if args.parse:
        parse(args.parse)
    elif args.stall == "greet":
        stall()
    else:
        serve(args)


if __name__ == "__main__":
    main()
