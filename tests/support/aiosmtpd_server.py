"""An SMTP server for the tests, built on aiosmtpd.

Started by the C++ fixture (aiosmtpd_fixture.h) with one argument, a work
folder. It makes a test CA and a server certificate there (ca.pem), listens on
ports the kernel picks, and prints one JSON line with them once every listener
is up. It stops when its standard input reaches end of file, so it never
outlives the test program.

Listeners:
  plain         127.0.0.1, no TLS, AUTH allowed without TLS
  plain_alt     127.0.0.2, the same (a host that is not "localhost")
  starttls      127.0.0.1, STARTTLS required, AUTH only after it
  implicit_tls  127.0.0.1, TLS from the first byte
  garbage_greeting   answers the connection with a line that is not SMTP
  garbage_reply      greets properly, then answers every command with garbage
  silent        accepts and never says anything

Accounts: USERS below. LOGIN_ONLY users are refused over PLAIN and accepted
over LOGIN. XOAUTH2 accepts TOKENS. Recipients in REFUSED_DOMAIN get 550 at
RCPT; a recipient DROP_IN_DATA makes the server hang up after the 354 reply.

Records: every accepted message goes to messages/NNNN.eml with its envelope
in messages/NNNN.json; every command of interest is one JSON line in
events.jsonl, written before the reply goes out.
"""

import asyncio
import base64
import datetime
import ipaddress
import itertools
import json
import os
import ssl
import sys
import threading

from aiosmtpd.smtp import SMTP, AuthResult

from cryptography import x509
from cryptography.hazmat.primitives import hashes, serialization
from cryptography.hazmat.primitives.asymmetric import ec
from cryptography.x509.oid import NameOID

USERS = {
    "alice@example.test": "alice-secret",
    "loginonly@example.test": "login-secret",
}
LOGIN_ONLY = {"loginonly@example.test"}
TOKENS = {"alice@example.test": "good-token"}
REFUSED_DOMAIN = "refused.test"
DROP_IN_DATA = "drop-in-data@example.test"

WORK = sys.argv[1]
MESSAGES = os.path.join(WORK, "messages")
EVENTS = os.path.join(WORK, "events.jsonl")
_conn_ids = itertools.count(1)
_msg_ids = itertools.count(1)


def log_event(session, event, **fields):
    rec = {"conn": getattr(session, "corvane_conn", 0),
           "listener": getattr(session, "corvane_listener", ""),
           "event": event}
    rec.update(fields)
    with open(EVENTS, "a", encoding="utf-8") as f:
        f.write(json.dumps(rec) + "\n")


def make_certificates():
    now = datetime.datetime.now(datetime.timezone.utc)
    ca_key = ec.generate_private_key(ec.SECP256R1())
    # A name of its own: a trust bundle that also holds the IMAP fixture's CA
    # looks issuers up by name, and two CAs of one name would hide each other.
    ca_name = x509.Name([x509.NameAttribute(NameOID.COMMON_NAME, "Corvane SMTP Test CA")])
    ca = (x509.CertificateBuilder()
          .subject_name(ca_name).issuer_name(ca_name)
          .public_key(ca_key.public_key())
          .serial_number(x509.random_serial_number())
          .not_valid_before(now - datetime.timedelta(hours=1))
          .not_valid_after(now + datetime.timedelta(days=2))
          .add_extension(x509.BasicConstraints(ca=True, path_length=0), critical=True)
          .add_extension(x509.KeyUsage(digital_signature=True, key_cert_sign=True, crl_sign=True,
                                       content_commitment=False, key_encipherment=False,
                                       data_encipherment=False, key_agreement=False,
                                       encipher_only=False, decipher_only=False), critical=True)
          .sign(ca_key, hashes.SHA256()))
    key = ec.generate_private_key(ec.SECP256R1())
    cert = (x509.CertificateBuilder()
            .subject_name(x509.Name([x509.NameAttribute(NameOID.COMMON_NAME, "localhost")]))
            .issuer_name(ca_name)
            .public_key(key.public_key())
            .serial_number(x509.random_serial_number())
            .not_valid_before(now - datetime.timedelta(hours=1))
            .not_valid_after(now + datetime.timedelta(days=2))
            .add_extension(x509.SubjectAlternativeName([
                x509.DNSName("localhost"),
                x509.IPAddress(ipaddress.ip_address("127.0.0.1")),
                x509.IPAddress(ipaddress.ip_address("127.0.0.2")),
            ]), critical=False)
            .add_extension(x509.BasicConstraints(ca=False, path_length=None), critical=True)
            .sign(ca_key, hashes.SHA256()))
    pem = serialization.Encoding.PEM
    with open(os.path.join(WORK, "ca.pem"), "wb") as f:
        f.write(ca.public_bytes(pem))
    with open(os.path.join(WORK, "server.pem"), "wb") as f:
        f.write(cert.public_bytes(pem))
    with open(os.path.join(WORK, "server.key"), "wb") as f:
        f.write(key.private_bytes(pem, serialization.PrivateFormat.PKCS8,
                                  serialization.NoEncryption()))


def server_tls_context():
    ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    ctx.minimum_version = ssl.TLSVersion.TLSv1_2
    ctx.load_cert_chain(os.path.join(WORK, "server.pem"), os.path.join(WORK, "server.key"))
    return ctx


def authenticator(server, session, envelope, mechanism, auth_data):
    user = auth_data.login.decode("utf-8", "replace")
    password = auth_data.password.decode("utf-8", "replace")
    ok = USERS.get(user) == password and not (mechanism == "PLAIN" and user in LOGIN_ONLY)
    log_event(session, "AUTH", mechanism=mechanism, user=user, ok=ok,
              password_ok=USERS.get(user) == password, tls=session.corvane_tls)
    if ok:
        session.corvane_user = user
    return AuthResult(success=ok, handled=False)


class Handler:
    async def handle_EHLO(self, server, session, envelope, hostname, responses):
        log_event(session, "EHLO", name=hostname, tls=session.corvane_tls)
        session.host_name = hostname
        return responses

    async def handle_HELO(self, server, session, envelope, hostname):
        log_event(session, "HELO", name=hostname)
        session.host_name = hostname
        return "250 {}".format(server.hostname)

    async def handle_MAIL(self, server, session, envelope, address, mail_options):
        log_event(session, "MAIL", address=address, options=mail_options)
        envelope.mail_from = address
        envelope.mail_options.extend(mail_options)
        return "250 OK"

    async def handle_RCPT(self, server, session, envelope, address, rcpt_options):
        refused = address.lower().endswith("@" + REFUSED_DOMAIN)
        log_event(session, "RCPT", address=address, refused=refused)
        if refused:
            return "550 5.1.1 <{}>: Recipient address rejected".format(address)
        envelope.rcpt_tos.append(address)
        return "250 OK"

    async def handle_DATA(self, server, session, envelope):
        n = next(_msg_ids)
        base = os.path.join(MESSAGES, "%04d" % n)
        meta = {"mail_from": envelope.mail_from, "mail_options": envelope.mail_options,
                "rcpt_tos": envelope.rcpt_tos, "user": getattr(session, "corvane_user", ""),
                "tls": session.corvane_tls, "listener": session.corvane_listener}
        with open(base + ".eml.tmp", "wb") as f:
            f.write(envelope.original_content)
        with open(base + ".json.tmp", "w", encoding="utf-8") as f:
            json.dump(meta, f)
        os.rename(base + ".eml.tmp", base + ".eml")
        os.rename(base + ".json.tmp", base + ".json")
        log_event(session, "DATA", file="%04d" % n)
        return "250 2.0.0 Message accepted for delivery"

    async def handle_QUIT(self, server, session, envelope):
        log_event(session, "QUIT")
        return "221 Bye"

    async def auth_XOAUTH2(self, server, args):
        if len(args) > 1:
            try:
                blob = base64.b64decode(args[1], validate=True)
            except Exception:
                await server.push("501 5.5.2 Can't decode base64")
                return AuthResult(success=False, handled=True)
        else:
            blob = await server.challenge_auth("")
            if not isinstance(blob, bytes):
                return AuthResult(success=False, handled=True)
        fields = dict(p.split("=", 1) for p in blob.decode("utf-8", "replace").split("\x01") if "=" in p)
        user = fields.get("user", "")
        token = fields.get("auth", "").removeprefix("Bearer ")
        ok = TOKENS.get(user) == token and blob.endswith(b"\x01\x01")
        log_event(server.session, "AUTH", mechanism="XOAUTH2", user=user, ok=ok, tls=server.session.corvane_tls)
        if ok:
            server.session.corvane_user = user
            return AuthResult(success=True, handled=False)
        # RFC 7628 style error challenge; the client answers with an empty line.
        challenge = json.dumps({"status": "401", "schemes": "bearer", "scope": "https://mail.example.test/"})
        reply = await server.challenge_auth(challenge)
        if not isinstance(reply, bytes):
            return AuthResult(success=False, handled=True)
        log_event(server.session, "XOAUTH2_ERROR_ACK", empty=(reply == b""))
        return AuthResult(success=False, handled=False,
                          message="535 5.7.8 Username and Password not accepted (XOAUTH2)")


class TestSMTP(SMTP):
    listener = ""

    conn_id = 0

    def connection_made(self, transport):
        upgraded = self._original_transport is not None
        super().connection_made(transport)
        # After STARTTLS aiosmtpd starts a fresh session on the same
        # connection; it keeps the connection's number.
        if not self.conn_id:
            self.conn_id = next(_conn_ids)
        self.session.corvane_conn = self.conn_id
        self.session.corvane_listener = self.listener
        self.session.corvane_tls = upgraded or transport.get_extra_info("sslcontext") is not None
        log_event(self.session, "TLS_UP" if upgraded else "CONNECT", tls=self.session.corvane_tls)

    async def smtp_STARTTLS(self, arg):
        log_event(self.session, "STARTTLS")
        return await super().smtp_STARTTLS(arg)

    async def smtp_AUTH(self, arg):
        log_event(self.session, "AUTH_COMMAND", mechanism=(arg.split() or [""])[0])
        return await super().smtp_AUTH(arg)

    async def smtp_DATA(self, arg):
        if DROP_IN_DATA in self.envelope.rcpt_tos:
            await self.push("354 End data with <CR><LF>.<CR><LF>")
            await self._reader.readline()
            log_event(self.session, "DROPPED_IN_DATA")
            self.transport.abort()
            return
        log_event(self.session, "DATA_COMMAND")
        return await super().smtp_DATA(arg)


def smtp_factory(listener, **kw):
    def make():
        s = TestSMTP(Handler(), hostname="corvane-test-smtp", enable_SMTPUTF8=True,
                     authenticator=authenticator, timeout=30, **kw)
        s.listener = listener
        return s
    return make


async def garbage_greeting(reader, writer):
    writer.write(b"this is not an smtp server\r\n")
    await writer.drain()
    await reader.read(4096)
    writer.close()


async def garbage_reply(reader, writer):
    writer.write(b"220 corvane-test-smtp ESMTP\r\n")
    await writer.drain()
    while True:
        line = await reader.readline()
        if not line:
            break
        writer.write(b"2x0?? garbage\r\n")
        await writer.drain()
    writer.close()


async def silent(reader, writer):
    await reader.read()
    writer.close()


def watch_stdin(loop, stop):
    sys.stdin.buffer.read()
    loop.call_soon_threadsafe(stop.set_result, None)


async def main():
    os.makedirs(MESSAGES, exist_ok=True)
    make_certificates()
    loop = asyncio.get_running_loop()
    tls = server_tls_context()
    servers = {
        "plain": await loop.create_server(smtp_factory("plain", auth_require_tls=False), "127.0.0.1", 0),
        "plain_alt": await loop.create_server(smtp_factory("plain_alt", auth_require_tls=False), "127.0.0.2", 0),
        "starttls": await loop.create_server(
            smtp_factory("starttls", tls_context=tls, require_starttls=True, auth_require_tls=True),
            "127.0.0.1", 0),
        "implicit_tls": await loop.create_server(
            smtp_factory("implicit_tls", auth_require_tls=False), "127.0.0.1", 0, ssl=tls),
        "garbage_greeting": await asyncio.start_server(garbage_greeting, "127.0.0.1", 0),
        "garbage_reply": await asyncio.start_server(garbage_reply, "127.0.0.1", 0),
        "silent": await asyncio.start_server(silent, "127.0.0.1", 0),
    }
    stop = loop.create_future()
    threading.Thread(target=watch_stdin, args=(loop, stop), daemon=True).start()
    ports = {name: s.sockets[0].getsockname()[1] for name, s in servers.items()}
    print(json.dumps(ports), flush=True)
    await stop


if __name__ == "__main__":
    asyncio.run(main())
