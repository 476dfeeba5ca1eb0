#!/usr/bin/env python3
"""A hostile advertisement service on 127.0.0.1 for HostileServiceCheck.sh.

It answers the advertisement request (POST /v1/advertisement) with a reply
whose image_url points back at itself, serves the picture, and takes the view
registration (/v1/view), misbehaving in one named way per run. It writes the
exact bytes it wants on raw sockets, and listens on a second port that stands
for an FTP server: nothing should ever connect there.

Usage: hostile_ad_service.py CASE --port P --ftp-port Q --log FILE [--tls-port T]
       hostile_ad_service.py --list
       hostile_ad_service.py --describe CASE

--describe prints, one "key=value" a line, what the check script does in the
case beyond the common steps (see Case.steps). Cases that make the app look
up a host name also answer no name lookups on 127.0.0.1:53 (UDP and TCP):
they run only in a network namespace of their own. The TLS cases send the app
on to a hostile TLS service on 127.0.0.1:T (the test program
KeltoHaltdriftTlsService, which the check script starts and whose authority
it makes trusted), with a 307.

The log has one line per event, for the check script to grep:
    listening <port> <ftp port> <pid>
    request <method> <path> content-length=<n|none>
    body <path> bytes=<n> text=<its first 4000 characters>
    sent <path> <bytes> complete|cut|client-closed
    ftp-connection <peer>
    dns-query <udp|tcp> <name>
    served                    (the case has delivered what it is about)
Python 3 standard library only.
"""

import argparse
import json
import os
import socket
import struct
import sys
import threading
import time
import zlib

# --- picture files ---------------------------------------------------------


def png_chunk(kind, data, crc=None):
    if crc is None:
        crc = zlib.crc32(kind + data)
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", crc & 0xFFFFFFFF)


PNG_SIGNATURE = b"\x89PNG\r\n\x1a\n"


def png_header(width, height, colour_type=2):
    return struct.pack(">IIBBBBB", width, height, 8, colour_type, 0, 0, 0)


def noise_rows(width, height):
    """RGB rows of pseudo-random bytes, so the file stays large once compressed."""
    state = 12345
    rows = bytearray()
    for _ in range(height):
        rows.append(0)  # filter: none
        for _ in range(width * 3):
            state = (state * 1103515245 + 12345) & 0x7FFFFFFF
            rows.append((state >> 16) & 0xFF)
    return bytes(rows)


def valid_png(width, height):
    return (PNG_SIGNATURE
            + png_chunk(b"IHDR", png_header(width, height))
            + png_chunk(b"IDAT", zlib.compress(noise_rows(width, height), 9))
            + png_chunk(b"IEND", b""))


def png_bad_header_checksum():
    """33 bytes: the signature and a header chunk whose checksum is wrong."""
    good = png_chunk(b"IHDR", png_header(400, 300))
    return PNG_SIGNATURE + good[:-4] + struct.pack(">I", (zlib.crc32(good[4:-4]) ^ 0x5A5A5A5A) & 0xFFFFFFFF)


def png_bad_idat_checksum():
    data = zlib.compress(noise_rows(64, 48), 9)
    return (PNG_SIGNATURE
            + png_chunk(b"IHDR", png_header(64, 48))
            + png_chunk(b"IDAT", data, crc=zlib.crc32(b"IDAT" + data) ^ 0xDEADBEEF)
            + png_chunk(b"IEND", b""))


def png_broken_zlib():
    """Chunk checksums are right; the zlib stream inside the IDAT is not."""
    data = bytearray(zlib.compress(noise_rows(64, 48), 9))
    data[2] = 0xFF  # first deflate block header: reserved block type 3
    for i in range(10, len(data) - 4, 7):
        data[i] ^= 0xA5
    return (PNG_SIGNATURE
            + png_chunk(b"IHDR", png_header(64, 48))
            + png_chunk(b"IDAT", bytes(data))
            + png_chunk(b"IEND", b""))


def png_with_text_chunks(count, inflated_bytes=7900000):
    """A small valid picture whose zTXt chunks, before the pixels, each
    inflate to nearly 8 MB of zeros (just under libpng's own chunk limit)."""
    text = zlib.compress(bytes(inflated_bytes), 9)
    chunk = png_chunk(b"zTXt", b"Comment\x00\x00" + text)
    return (PNG_SIGNATURE
            + png_chunk(b"IHDR", png_header(64, 48))
            + chunk * count
            + png_chunk(b"IDAT", zlib.compress(noise_rows(64, 48), 9))
            + png_chunk(b"IEND", b""))


def jpeg_segment(marker, payload):
    return b"\xff" + bytes([marker]) + struct.pack(">H", len(payload) + 2) + payload


SOI, EOI = b"\xff\xd8", b"\xff\xd9"


def jpeg_quant_table(table_id=0):
    return jpeg_segment(0xDB, bytes([table_id]) + bytes([1] * 64))


def jpeg_frame(marker, width, height, components):
    """components: list of (id, sampling, quant table)."""
    payload = struct.pack(">BHHB", 8, height, width, len(components))
    for cid, sampling, quant in components:
        payload += bytes([cid, sampling, quant])
    return jpeg_segment(marker, payload)


def jpeg_scan(components, ss=0, se=63, ah=0, al=0):
    """components: list of (id, DC table << 4 | AC table)."""
    payload = bytes([len(components)])
    for cid, tables in components:
        payload += bytes([cid, tables])
    return jpeg_segment(0xDA, payload + bytes([ss, se, (ah << 4) | al]))


def jpeg_huffman_table(table_class, table_id):
    """A table with one code of length 1 for symbol 0."""
    counts = bytes([1] + [0] * 15)
    return jpeg_segment(0xC4, bytes([(table_class << 4) | table_id]) + counts + b"\x00")


def jpeg_without_quant_table():
    """31 bytes: a frame that names quantisation table 0, which never comes."""
    return (SOI
            + jpeg_frame(0xC0, 8, 8, [(1, 0x11, 0)])
            + jpeg_scan([(1, 0x00)])
            + b"\x00\x00\x00\x00"
            + EOI)


def jpeg_naming_huffman_table(table_id):
    return (SOI
            + jpeg_quant_table()
            + jpeg_frame(0xC0, 8, 8, [(1, 0x11, 0)])
            + jpeg_huffman_table(0, 0)
            + jpeg_huffman_table(1, 0)
            + jpeg_scan([(1, (table_id << 4) | table_id)])
            + b"\x00\x00\x00\x00"
            + EOI)


def gif_with_code_size(code_size):
    """35 bytes: a 1 x 1 GIF with a two-colour palette and the given LZW code size."""
    return (b"GIF89a" + struct.pack("<HHBBB", 1, 1, 0x80, 0, 0)
            + b"\x00\x00\x00\xff\xff\xff"
            + b"\x2c" + struct.pack("<HHHHB", 0, 0, 1, 1, 0)
            + bytes([code_size, 2, 0x44, 0x01, 0])
            + b"\x3b")


def jpeg_progressive_empty_scans(side=4096, scans=20000):
    """A progressive frame whose scans carry no data: every scan still walks
    every block of the whole picture. Per scan: a DC scan of the three
    components, then an AC scan of each, all first passes."""
    components = [(1, 0x11, 0), (2, 0x11, 0), (3, 0x11, 0)]
    head = (SOI
            + jpeg_quant_table()
            + jpeg_frame(0xC2, side, side, components)
            + jpeg_huffman_table(0, 0)
            + jpeg_huffman_table(1, 0))
    dc = jpeg_scan([(1, 0x00), (2, 0x00), (3, 0x00)], ss=0, se=0)
    ac = [jpeg_scan([(cid, 0x00)], ss=1, se=63) for cid, _, _ in components]
    group = dc + b"".join(ac)
    body = bytearray()
    per_group = 4
    for i in range(scans // per_group):
        body += group
    return head + bytes(body) + EOI


# --- the service -----------------------------------------------------------

MAX_HEADER_BYTES = 64 * 1024
MAX_LOGGED_BODY = 4000
BODY_WAIT_SECONDS = 60  # a server waits this long for a body it was promised


class Service:
    def __init__(self, case, port, ftp_port, log_path, tls_port=None):
        self.case = case
        self.port = port
        self.ftp_port = ftp_port
        self.tls_base = "https://127.0.0.1:%d" % tls_port if tls_port else None
        self.log_file = open(log_path, "a", buffering=1, encoding="utf-8", errors="replace")
        self.log_lock = threading.Lock()
        self.base = "http://127.0.0.1:%d" % port
        self.pictures = {}
        self.lookup_seen = False

    def log(self, line):
        with self.log_lock:
            self.log_file.write(line.replace("\n", " ").replace("\r", " ") + "\n")

    # -- replies --

    def advertisement(self, picture_path, **overrides):
        reply = {
            "ad_public_id": "hostile-check-1",
            "ad_copy": "A picture from the hostile check",
            "ad_copy_highlighted": "hostile check",
            "image_url": self.base + picture_path,
            "link_url": "",
            "link_button_text": "",
        }
        reply.update(overrides)
        return json.dumps(reply).encode()

    def picture(self, name):
        if name not in self.pictures:
            self.pictures[name] = PICTURES[name]()
        return self.pictures[name]

    # -- connection handling --

    def serve_connection(self, conn):
        try:
            conn.settimeout(30)
            method, path, headers, body = self.read_request(conn)
            if method is None:
                return
            self.handle(conn, method, path, headers, body)
        except (OSError, ValueError):
            pass
        finally:
            try:
                conn.close()
            except OSError:
                pass

    def read_request(self, conn):
        data = b""
        while b"\r\n\r\n" not in data:
            if len(data) > MAX_HEADER_BYTES:
                return None, None, None, None
            piece = conn.recv(4096)
            if not piece:
                return None, None, None, None
            data += piece
        head, rest = data.split(b"\r\n\r\n", 1)
        lines = head.decode("latin-1").split("\r\n")
        method, path = lines[0].split(" ")[:2]
        headers = {}
        for line in lines[1:]:
            name, _, value = line.partition(":")
            headers[name.strip().lower()] = value.strip()
        length = headers.get("content-length")
        self.log("request %s %s content-length=%s" % (method, path, length if length is not None else "none"))
        body = rest
        if length is not None:
            wanted = min(int(length), 1024 * 1024)
            conn.settimeout(BODY_WAIT_SECONDS)
            try:
                while len(body) < wanted:
                    piece = conn.recv(65536)
                    if not piece:
                        break
                    body += piece
            except socket.timeout:
                pass
        self.log("body %s bytes=%d text=%s" % (path, len(body), body[:MAX_LOGGED_BODY].decode("utf-8", "replace")))
        return method, path, headers, body

    def send_reply(self, conn, path, body, status="200 OK", content_type="application/json",
                   extra_headers=(), cut_at=None):
        head = ["HTTP/1.1 " + status,
                "Content-Type: " + content_type,
                "Content-Length: %d" % len(body),
                "Connection: close"] + list(extra_headers)
        conn.sendall(("\r\n".join(head) + "\r\n\r\n").encode())
        to_send = body if cut_at is None else body[:cut_at]
        sent = self.send_counting(conn, to_send)
        state = "client-closed" if sent < len(to_send) else ("cut" if cut_at is not None else "complete")
        self.log("sent %s %d %s" % (path, sent, state))
        return state

    def send_counting(self, conn, data):
        sent = 0
        view = memoryview(data)
        try:
            while sent < len(data):
                sent += conn.send(view[sent:sent + 65536])
        except OSError:
            pass
        return sent

    def redirect(self, conn, path, status, location):
        head = "HTTP/1.1 %s\r\nLocation: %s\r\nContent-Length: 0\r\nConnection: close\r\n\r\n" % (status, location)
        conn.sendall(head.encode())
        self.log("sent %s 0 redirect-to %s" % (path, location))

    def send_gzip_zeros(self, conn, path, total_bytes):
        """Transfer-Encoding: gzip, chunked: zeros compressed on the fly,
        about a thousandth of their size on the wire."""
        head = ("HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\n"
                "Transfer-Encoding: gzip, chunked\r\nConnection: close\r\n\r\n")
        conn.sendall(head.encode())
        compressor = zlib.compressobj(9, zlib.DEFLATED, 31)
        zeros = bytes(1024 * 1024)
        sent_wire = 0
        decoded = 0
        state = "complete"
        try:
            while decoded < total_bytes:
                piece = compressor.compress(zeros)
                decoded += len(zeros)
                if decoded >= total_bytes:
                    piece += compressor.flush()
                if piece:
                    conn.sendall(b"%x\r\n" % len(piece) + piece + b"\r\n")
                    sent_wire += len(piece)
            conn.sendall(b"0\r\n\r\n")
        except OSError:
            state = "client-closed"
        self.log("sent %s %d %s decoded-bytes=%d" % (path, sent_wire, state, decoded))

    def send_endless(self, conn, path, head, piece, limit=8 << 30):
        """Sends the head, then the piece again and again until the client
        goes (or the limit, to spare the machine); logs all it sent."""
        sent = self.send_counting(conn, head)
        state = "client-closed" if sent < len(head) else "limit"
        view = memoryview(piece * max(1, 65536 // len(piece)))
        try:
            while state == "limit" and sent < limit:
                sent += conn.send(view)
        except OSError:
            state = "client-closed"
        self.log("sent %s %d %s" % (path, sent, state))

    def handle(self, conn, method, path, headers, body):
        handler = CASES[self.case]
        if path.startswith("/v1/view"):
            handler.view(self, conn, path)
        elif path.startswith("/v1/advertisement"):
            handler.advertisement(self, conn, path)
        elif path.startswith("/picture/"):
            handler.picture(self, conn, path)
        else:
            self.send_reply(conn, path, b"not here", status="404 Not Found", content_type="text/plain")

    # -- listeners --

    def listen(self, port, on_connection):
        server = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        server.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        server.bind(("127.0.0.1", port))
        server.listen(16)

        def loop():
            while True:
                conn, peer = server.accept()
                threading.Thread(target=on_connection, args=(conn, peer), daemon=True).start()

        threading.Thread(target=loop, daemon=True).start()

    def listen_as_silent_name_server(self):
        """Takes every name lookup on 127.0.0.1:53 and never answers."""
        udp = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        udp.bind(("127.0.0.1", 53))

        def udp_loop():
            while True:
                query, _ = udp.recvfrom(4096)
                self.dns_query("udp", query)

        threading.Thread(target=udp_loop, daemon=True).start()

        def tcp_connection(conn, peer):
            try:
                query = conn.recv(4096)
                if len(query) > 2:
                    self.dns_query("tcp", query[2:])
                while conn.recv(4096):
                    pass
            except OSError:
                pass

        self.listen(53, tcp_connection)

    def dns_query(self, transport, query):
        labels = []
        at = 12
        while at < len(query) and query[at] != 0:
            labels.append(query[at + 1:at + 1 + query[at]].decode("ascii", "replace"))
            at += 1 + query[at]
        name = ".".join(labels)
        self.log("dns-query %s %s" % (transport, name))
        with self.log_lock:
            first = name == CASES[self.case].looked_up_name and not self.lookup_seen
            self.lookup_seen = self.lookup_seen or first
        if first:
            self.log("served")

    def ftp_connection(self, conn, peer):
        self.log("ftp-connection %s:%d" % peer)
        conn.close()

    def run(self):
        self.listen(self.ftp_port, self.ftp_connection)
        self.listen(self.port, lambda conn, peer: self.serve_connection(conn))
        if CASES[self.case].looked_up_name:
            self.listen_as_silent_name_server()
        # The pid: "python3" may be a wrapper that does not pass on its signals.
        self.log("listening %d %d %d" % (self.port, self.ftp_port, os.getpid()))
        while True:
            time.sleep(3600)


# --- the cases -------------------------------------------------------------

PICTURES = {
    "hostile.png": lambda: valid_png(64, 48),
    "cut-off.png": lambda: valid_png(400, 300),
    "bad-header-checksum.png": png_bad_header_checksum,
    "bad-idat-checksum.png": png_bad_idat_checksum,
    "broken-zlib.png": png_broken_zlib,
    "no-quant-table.jpg": jpeg_without_quant_table,
    "huffman-table-2.jpg": lambda: jpeg_naming_huffman_table(2),
    "huffman-table-15.jpg": lambda: jpeg_naming_huffman_table(15),
    "lzw-13.gif": lambda: gif_with_code_size(13),
    "lzw-14.gif": lambda: gif_with_code_size(14),
    "lzw-24.gif": lambda: gif_with_code_size(24),
    "empty-scans.jpg": jpeg_progressive_empty_scans,
    "ztxt-160.png": lambda: png_with_text_chunks(160),
    "ztxt-1000.png": lambda: png_with_text_chunks(1000),
}

# Made to look up, by a name server that never answers.
SILENT_DOMAIN = "hostile-check.test"


class Case:
    """A normal service: the advertisement, then a small valid picture."""
    picture_name = "hostile.png"
    looked_up_name = None  # a host name the app is made to look up

    # What the check script does beyond its common steps, for --describe:
    #   isolation    netns: in a network and mount namespace with a silent name server
    #   tls          a KeltoHaltdriftTlsService behaviour, trusted through the system CA
    #                bundle (needs isolation netns); the service's log lines start with tls-
    #   alpn         what every ClientHello must offer by ALPN, comma-separated
    #   display      virtual (Xvfb + openbox), unset (no DISPLAY), missing (one that does not exist)
    #   click        close: the panel's Close button, link: the link button, until
    #                click_until (a service log pattern) or a launch, for click_seconds
    #   run_seconds  how long the app runs on (after served and the clicks) before its window closes
    #   peak_mb      resident peak allowed (beside the growth over a plain run)
    #   sent_bytes   what the service may have sent in all
    #   id_sent      a registration may carry this id only, unaltered (or none)
    #   registration_must_not_match   a pattern no registration may hold
    steps = {}

    def advertisement(self, service, conn, path):
        service.send_reply(conn, path, service.advertisement("/picture/" + self.picture_name))

    def picture(self, service, conn, path):
        name = path[len("/picture/"):]
        service.send_reply(conn, path, service.picture(name), content_type=content_type_of(name))
        self.picture_done(service)

    def picture_done(self, service):
        service.log("served")

    def view(self, service, conn, path):
        service.send_reply(conn, path, b"{}")


def content_type_of(name):
    return {"png": "image/png", "jpg": "image/jpeg", "gif": "image/gif"}[name.rsplit(".", 1)[1]]


class BadPicture(Case):
    def __init__(self, picture_name):
        self.picture_name = picture_name


class CutOffPicture(Case):
    picture_name = "cut-off.png"

    def picture(self, service, conn, path):
        data = service.picture(self.picture_name)
        service.send_reply(conn, path, data, content_type="image/png", cut_at=len(data) // 2)
        service.log("served")


class GzipAdvertisement(Case):
    def advertisement(self, service, conn, path):
        service.log("served")
        service.send_gzip_zeros(conn, path, 1 << 30)


class GzipPicture(Case):
    picture_name = "zeros.png"

    def picture(self, service, conn, path):
        service.log("served")
        service.send_gzip_zeros(conn, path, 4 << 30)


class FtpRedirectAdvertisement(Case):
    def advertisement(self, service, conn, path):
        service.redirect(conn, path, "302 Found", "ftp://127.0.0.1:%d/" % service.ftp_port)
        service.log("served")


class FtpRedirectPicture(Case):
    picture_name = "elsewhere.png"

    def picture(self, service, conn, path):
        service.redirect(conn, path, "302 Found", "ftp://127.0.0.1:%d/picture.png" % service.ftp_port)
        service.log("served")


class RedirectedAdvertisement(Case):
    """The POST is sent on to another address, which answers normally; the
    case is served once the picture of that reply has been fetched."""

    def __init__(self, status):
        self.status = status

    def advertisement(self, service, conn, path):
        if path.startswith("/v1/advertisement-moved"):
            Case.advertisement(self, service, conn, path)
        else:
            service.redirect(conn, path, self.status, service.base + "/v1/advertisement-moved")


class AdvertisementFields(Case):
    """Odd reply values. Served once the reply is out: an app may well
    refuse such a reply and never ask for the picture."""

    def __init__(self, **fields):
        self.fields = fields

    def advertisement(self, service, conn, path):
        service.send_reply(conn, path, service.advertisement("/picture/" + self.picture_name, **self.fields))
        service.log("served")

    def picture_done(self, service):
        pass


class ShownWith(Case):
    """Odd reply values in an advertisement that shows (served after its
    picture), so the panel's buttons can be clicked."""

    def __init__(self, steps, raw_id=None, **fields):
        self.steps = steps
        self.raw_id = raw_id
        self.fields = fields

    def advertisement(self, service, conn, path):
        reply = service.advertisement("/picture/" + self.picture_name, **self.fields)
        if self.raw_id is not None:
            # A number as its text, which json.dumps could not write.
            reply = reply.replace(b'"hostile-check-1"', self.raw_id.encode())
        service.send_reply(conn, path, reply)


class OddFields(AdvertisementFields):
    """Odd reply values, served once the reply is out."""

    def __init__(self, steps, **fields):
        AdvertisementFields.__init__(self, **fields)
        self.steps = steps


def many_keys_reply(service, count):
    """The advertisement's fields first, then short keys of their own to
    1 MiB at most."""
    letters = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789"
    keys = ("%s%s%s" % (letters[i // 3844], letters[i // 62 % 62], letters[i % 62]) for i in range(count))
    reply = service.advertisement("/picture/hostile.png")[:-1] + b"," + ",".join('"%s":0' % k for k in keys).encode() + b"}"
    assert len(reply) <= 1024 * 1024, len(reply)
    return reply


class ManyKeys(Case):
    def __init__(self, count):
        self.count = count
        # Closed at once: the reply may still be in the message thread's hands.
        self.steps = {"run_seconds": "0"}

    def advertisement(self, service, conn, path):
        service.send_reply(conn, path, many_keys_reply(service, self.count))
        service.log("served")


ENDLESS_SEND_STEPS = {"run_seconds": "3", "peak_mb": "64"}


def chunked_head(content_type):
    return ("HTTP/1.1 200 OK\r\nContent-Type: %s\r\nTransfer-Encoding: chunked\r\n"
            "Connection: close\r\n\r\n" % content_type).encode()


def endless_trailers(service, conn, path, body, content_type):
    """The whole body in one chunk, the last chunk, then trailer lines that never end."""
    head = chunked_head(content_type) + b"%x\r\n" % len(body) + body + b"\r\n0\r\n"
    service.log("served")
    service.send_endless(conn, path, head, b"X-Hostile-Trailer: " + b"t" * 100 + b"\r\n")


class EndlessTrailersAdvertisement(Case):
    steps = ENDLESS_SEND_STEPS

    def advertisement(self, service, conn, path):
        endless_trailers(service, conn, path, service.advertisement("/picture/" + self.picture_name),
                         "application/json")


class EndlessTrailersPicture(Case):
    steps = ENDLESS_SEND_STEPS

    def picture(self, service, conn, path):
        endless_trailers(service, conn, path, service.picture(self.picture_name), "image/png")


class EndlessChunkExtension(Case):
    steps = {"run_seconds": "3", "sent_bytes": str(16 * 1024 * 1024)}

    def advertisement(self, service, conn, path):
        service.log("served")
        service.send_endless(conn, path, chunked_head("application/json") + b"10;hostile=", b"x" * 4096)


class EndlessHeaderLines(Case):
    steps = ENDLESS_SEND_STEPS

    def advertisement(self, service, conn, path):
        service.log("served")
        service.send_endless(conn, path, b"HTTP/1.1 200 OK\r\n", b"X-Hostile-Header: " + b"h" * 100 + b"\r\n")


class SilentLookup(Case):
    """Sends the app to a host name that the silent name server never
    answers; served once its lookup is asked for. The window closes while
    the lookup still runs."""

    def __init__(self, where, **steps):
        self.where = where
        self.looked_up_name = where + "." + SILENT_DOMAIN
        self.steps = dict(isolation="netns", run_seconds="1", **steps)

    def elsewhere(self, service, path):
        return "http://%s:%d%s" % (self.looked_up_name, service.port, path)

    def advertisement(self, service, conn, path):
        if self.where == "ads":
            service.redirect(conn, path, "302 Found", self.elsewhere(service, "/v1/advertisement-moved"))
        elif self.where == "pictures":
            service.send_reply(conn, path, service.advertisement("/picture/hostile.png",
                                                                 image_url=self.elsewhere(service, "/picture/hostile.png")))
        else:
            Case.advertisement(self, service, conn, path)

    def picture_done(self, service):
        pass

    def view(self, service, conn, path):
        service.redirect(conn, path, "307 Temporary Redirect", self.elsewhere(service, "/v1/view"))


class HostileTls(Case):
    """Sends one of the app's requests on to the hostile TLS service with a
    307 (a POST stays a POST); the TLS service logs "served" once the app is
    caught. The others are served as usual, so a view registration comes from
    the panel's Close button once the picture shows."""

    def __init__(self, behaviour, party, **steps):
        self.party = party
        self.steps = dict(isolation="netns", tls=behaviour, run_seconds="3", **steps)
        if party == "view":
            self.steps.update(click="close", click_seconds="10", click_until="^request [A-Z]* /v1/view")

    def moved(self, service, conn, path):
        service.redirect(conn, path, "307 Temporary Redirect", service.tls_base + path)

    def advertisement(self, service, conn, path):
        if self.party == "request":
            self.moved(service, conn, path)
        else:
            Case.advertisement(self, service, conn, path)

    def picture(self, service, conn, path):
        if self.party == "picture":
            self.moved(service, conn, path)
        else:
            Case.picture(self, service, conn, path)

    def picture_done(self, service):
        pass

    def view(self, service, conn, path):
        self.moved(service, conn, path)


def hostile_tls_cases():
    """Each TLS behaviour against the request, the picture and the view registration."""
    behaviours = {
        # TLS 1.2: headers and 10 body bytes, then a HelloRequest; the
        # client's new ClientHello is never answered.
        "renegotiation": dict(alpn="http/1.1"),
        # h2 offered by ALPN is answered with WINDOW_UPDATE frames without end;
        # an http/1.1 client gets headers and 10 body bytes, then silence.
        "window-update-flood": dict(alpn="http/1.1"),
        # A ServerHello, then a Certificate message that claims 16 MiB, streamed.
        "oversized-certificate": dict(peak_mb="64"),
    }
    return {"tls-%s-%s" % (behaviour, party): HostileTls(behaviour, party, **steps)
            for behaviour, steps in behaviours.items() for party in ("request", "picture", "view")}


class NoDisplay(Case):
    def __init__(self, display):
        self.steps = {"display": display}


class ObjectPublicId(Case):
    """The panel must show (served after the picture) so that its Close
    button can send the registration. An id that is an object counts as
    missing, so Close may rightly register nothing; whatever it does send
    must not hold an address."""
    steps = {"click": "close", "click_seconds": "10", "click_until": "^request [A-Z]* /v1/view",
             "registration_must_not_match": "Object(%20|\\+| )0x"}

    def advertisement(self, service, conn, path):
        service.send_reply(conn, path, service.advertisement("/picture/" + self.picture_name,
                                                             ad_public_id={"x": 1}))


CASES = {
    "png-cut-off": CutOffPicture(),
    "png-bad-header-checksum": BadPicture("bad-header-checksum.png"),
    "png-bad-idat-checksum": BadPicture("bad-idat-checksum.png"),
    "png-broken-zlib": BadPicture("broken-zlib.png"),
    "jpeg-no-quant-table": BadPicture("no-quant-table.jpg"),
    "jpeg-huffman-table-2": BadPicture("huffman-table-2.jpg"),
    "jpeg-huffman-table-15": BadPicture("huffman-table-15.jpg"),
    "gif-lzw-13": BadPicture("lzw-13.gif"),
    "gif-lzw-14": BadPicture("lzw-14.gif"),
    "gif-lzw-24": BadPicture("lzw-24.gif"),
    "jpeg-progressive-empty-scans": BadPicture("empty-scans.jpg"),
    "ad-gzip-1gib": GzipAdvertisement(),
    "picture-gzip-4gib": GzipPicture(),
    "ad-redirect-ftp": FtpRedirectAdvertisement(),
    "picture-redirect-ftp": FtpRedirectPicture(),
    "ad-redirect-302": RedirectedAdvertisement("302 Found"),
    "ad-redirect-303": RedirectedAdvertisement("303 See Other"),
    # A wide letter, so that the line runs millions of pixels to each side.
    "ad-copy-1040000": AdvertisementFields(ad_copy="W" * 1040000, ad_copy_highlighted="W"),
    "ad-copy-700000": AdvertisementFields(ad_copy="W" * 700000, ad_copy_highlighted=""),
    "ad-public-id-object": ObjectPublicId(),
    "dns-silent-ad-redirect": SilentLookup("ads"),
    "dns-silent-picture": SilentLookup("pictures"),
    "dns-silent-view-redirect": SilentLookup("views", click="close", click_seconds="10",
                                             click_until="^dns-query"),
    "ad-chunked-endless-trailers": EndlessTrailersAdvertisement(),
    "picture-chunked-endless-trailers": EndlessTrailersPicture(),
    "ad-chunk-extension-endless": EndlessChunkExtension(),
    "ad-endless-header-lines": EndlessHeaderLines(),
    # The query makes the address long; the window closes at once, while the
    # address may still be read on the message thread.
    "image-url-100000": OddFields({"run_seconds": "0"}, image_url="http://127.0.0.1/picture/hostile.png?" + "a=1&" * 25000),
    "image-url-300000": OddFields({"run_seconds": "0"}, image_url="http://127.0.0.1/picture/hostile.png?" + "a=1&" * 75000),
    # Every character needs escaping in the registration form. Such an id may
    # fail the reply (no panel, no registration): the clicks then find none.
    "ad-public-id-1000000": OddFields({"click": "close", "click_seconds": "3",
                                       "click_until": "^request [A-Z]* /v1/view", "run_seconds": "0.5"},
                                      ad_public_id="&" * 1000000),
    "ad-keys-131000": ManyKeys(131000),
    "ad-keys-94000": ManyKeys(94000),
    "png-ztxt-160": BadPicture("ztxt-160.png"),
    "png-ztxt-1000": BadPicture("ztxt-1000.png"),
    "ad-public-id-beyond-int64": ShownWith({"click": "close", "click_seconds": "4",
                                            "click_until": "^request [A-Z]* /v1/view",
                                            "id_sent": "99999999999999999999999"},
                                           raw_id="99999999999999999999999"),
    "ad-public-id-1e999": ShownWith({"click": "close", "click_seconds": "4",
                                     "click_until": "^request [A-Z]* /v1/view", "id_sent": "1e999"},
                                    raw_id="1e999"),
    "link-click": ShownWith({"click": "link", "click_seconds": "5"},
                            link_url="http://127.0.0.1/landing?from=hostile-check", link_button_text="Visit"),
    # Links the reply handling may drop: then there is no button to click.
    "link-control-characters": ShownWith({"click": "link", "click_seconds": "3"},
                                         link_url="http://127.0.0.1/landing\nsecond line\tand a tab",
                                         link_button_text="Visit"),
    "link-140kb": ShownWith({"click": "link", "click_seconds": "3"},
                            link_url="http://127.0.0.1/landing?" + "a" * 140000, link_button_text="Visit"),
    "no-display-unset": NoDisplay("unset"),
    "no-display-missing": NoDisplay("missing"),
    "normal": Case(),
}
CASES.update(hostile_tls_cases())


LAUNCHER_SECONDS = 3


# --- the stand-in for xdg-open ----------------------------------------------

# It records what it was given (its arguments, every descriptor it holds, its
# session and parent) and stays a few seconds, as a browser would.
LAUNCHER = """#!/usr/bin/python3 -IS
import json, os, time
descriptors = {}
for fd in os.listdir("/proc/self/fd"):
    try:
        descriptors[fd] = os.readlink("/proc/self/fd/" + fd)
    except OSError:
        pass  # the listing's own descriptor, closed by now
stat = open("/proc/self/stat").read().rsplit(")", 1)[1].split()
record = {"pid": os.getpid(), "ppid": int(stat[1]), "sid": int(stat[3]),
          "args": os.sys.argv[1:], "descriptors": descriptors}
with open(os.path.join(%r, "launch-%%d.json" %% os.getpid()), "w") as out:
    json.dump(record, out)
time.sleep(%d)
"""


def write_launcher(folder, record_folder, seconds):
    path = os.path.join(folder, "xdg-open")
    with open(path, "w") as out:
        out.write(LAUNCHER % (record_folder, seconds))
    os.chmod(path, 0o755)


def check_launches(record_folder, app_session):
    """Prints one line per fault of the launches recorded; the pids of the
    launchers on the first line ("pids ...")."""
    records = []
    for name in sorted(os.listdir(record_folder)):
        with open(os.path.join(record_folder, name)) as source:
            records.append(json.load(source))
    print("pids " + " ".join(str(r["pid"]) for r in records))
    for r in records:
        if len(r["args"]) != 1:
            print("xdg-open got %d arguments" % len(r["args"]))
        if any(ord(c) < 0x20 or ord(c) == 0x7F for arg in r["args"] for c in arg):
            print("xdg-open got a raw control character")
        for fd, target in sorted(r["descriptors"].items(), key=lambda item: int(item[0])):
            if fd not in ("0", "1", "2"):
                print("xdg-open held descriptor %s (%s)" % (fd, target))
            elif target.startswith(("socket:", "pipe:")):
                print("xdg-open's descriptor %s is a %s" % (fd, target.split(":")[0]))
        if r["sid"] == app_session:
            print("xdg-open ran in the app's session")


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("case", nargs="?", choices=sorted(CASES))
    parser.add_argument("--port", type=int, default=18757)
    parser.add_argument("--ftp-port", type=int, default=18758)
    parser.add_argument("--tls-port", type=int, help="the hostile TLS service's port (the TLS cases)")
    parser.add_argument("--log", default="/dev/stdout")
    parser.add_argument("--list", action="store_true", help="print the case names and end")
    parser.add_argument("--describe", metavar="CASE", choices=sorted(CASES),
                        help="print what the check script does in the case and end")
    parser.add_argument("--write-picture", nargs=2, metavar=("NAME", "FILE"),
                        help="write one of the picture files and end")
    parser.add_argument("--write-launcher", nargs=2, metavar=("FOLDER", "RECORDS"),
                        help="write the stand-in xdg-open into FOLDER, recording into RECORDS, and end")
    parser.add_argument("--check-launches", nargs=2, metavar=("RECORDS", "SESSION"),
                        help="print the faults of the recorded launches and end")
    args = parser.parse_args()

    if args.list:
        print("\n".join(name for name in CASES if name != "normal"))
        return 0
    if args.write_launcher:
        write_launcher(args.write_launcher[0], args.write_launcher[1], LAUNCHER_SECONDS)
        return 0
    if args.check_launches:
        check_launches(args.check_launches[0], int(args.check_launches[1]))
        return 0
    if args.describe:
        steps = CASES[args.describe].steps
        print("\n".join("%s=%s" % item for item in steps.items()))
        return 0
    if args.write_picture:
        with open(args.write_picture[1], "wb") as out:
            out.write(PICTURES[args.write_picture[0]]())
        return 0
    if args.case is None:
        parser.error("name a case")

    if CASES[args.case].steps.get("tls") and args.tls_port is None:
        parser.error("a TLS case needs --tls-port")

    Service(args.case, args.port, args.ftp_port, args.log, args.tls_port).run()
    return 0


if __name__ == "__main__":
    sys.exit(main())
