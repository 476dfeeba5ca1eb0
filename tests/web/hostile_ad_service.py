#!/usr/bin/env python3
"""A hostile advertisement service on 127.0.0.1 for HostileServiceCheck.sh.

It answers the advertisement request (POST /v1/advertisement) with a reply
whose image_url points back at itself, serves the picture, and takes the view
registration (/v1/view), misbehaving in one named way per run. It writes the
exact bytes it wants on raw sockets, and listens on a second port that stands
for an FTP server: nothing should ever connect there.

Usage: hostile_ad_service.py CASE --port P --ftp-port Q --log FILE
       hostile_ad_service.py --list

The log has one line per event, for the check script to grep:
    listening <port> <ftp port>
    request <method> <path> content-length=<n|none>
    body <path> bytes=<n> text=<its first 4000 characters>
    sent <path> <bytes> complete|cut|client-closed
    ftp-connection <peer>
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
    def __init__(self, case, port, ftp_port, log_path):
        self.case = case
        self.port = port
        self.ftp_port = ftp_port
        self.log_file = open(log_path, "a", buffering=1, encoding="utf-8", errors="replace")
        self.log_lock = threading.Lock()
        self.base = "http://127.0.0.1:%d" % port
        self.pictures = {}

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

    def handle(self, conn, method, path, headers, body):
        handler = CASES[self.case]
        if path.startswith("/v1/view"):
            self.send_reply(conn, path, b"{}")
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

    def ftp_connection(self, conn, peer):
        self.log("ftp-connection %s:%d" % peer)
        conn.close()

    def run(self):
        self.listen(self.ftp_port, self.ftp_connection)
        self.listen(self.port, lambda conn, peer: self.serve_connection(conn))
        self.log("listening %d %d" % (self.port, self.ftp_port))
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
}


class Case:
    """A normal service: the advertisement, then a small valid picture."""
    picture_name = "hostile.png"

    def advertisement(self, service, conn, path):
        service.send_reply(conn, path, service.advertisement("/picture/" + self.picture_name))

    def picture(self, service, conn, path):
        name = path[len("/picture/"):]
        service.send_reply(conn, path, service.picture(name), content_type=content_type_of(name))
        self.picture_done(service)

    def picture_done(self, service):
        service.log("served")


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


class ObjectPublicId(Case):
    """The panel must show (served after the picture) so that its Close
    button can send the registration."""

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
    "normal": Case(),
}


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("case", nargs="?", choices=sorted(CASES))
    parser.add_argument("--port", type=int, default=18757)
    parser.add_argument("--ftp-port", type=int, default=18758)
    parser.add_argument("--log", default="/dev/stdout")
    parser.add_argument("--list", action="store_true", help="print the case names and end")
    parser.add_argument("--write-picture", nargs=2, metavar=("NAME", "FILE"),
                        help="write one of the picture files and end")
    args = parser.parse_args()

    if args.list:
        print("\n".join(name for name in CASES if name != "normal"))
        return 0
    if args.write_picture:
        with open(args.write_picture[1], "wb") as out:
            out.write(PICTURES[args.write_picture[0]]())
        return 0
    if args.case is None:
        parser.error("name a case")

    Service(args.case, args.port, args.ftp_port, args.log).run()
    return 0


if __name__ == "__main__":
    sys.exit(main())
