#!/usr/bin/env python3
"""Test support for the package test: synthetic licence archives, a
synthetic Canadian amateur list, and an HTTP server for them on a loopback
port.

  uls-test-server.py archive OUT.zip USI:CALL:LASTNAME...
      A zip of HD.dat, EN.dat and AM.dat rows in the database's shapes
      (fields by number from 1, CR LF line ends), one active licence each.

  uls-test-server.py canada OUT.zip [--header TEXT] [--column NAME]
                     [--fields N] [--people N] CALL:FIRST:SURNAME...
      A zip of amateur_delim.txt as ISED publishes it: the header, then one
      person a line (18 fields split by ';', CR LF, UTF-8), with Basic
      qualification, an address in Ottawa, ON. --header puts TEXT in the
      header's place, as in a list whose shape changed; --column adds a
      column NAME at the end of the header and every row; --fields cuts
      every row to its first N fields; --people adds N people after those
      named (VE3AAA, VE3AAB, ...).

  uls-test-server.py serve ROOT PORT_FILE LOG [--cut PATH]
      Serves ROOT on 127.0.0.1 and a free port (written to PORT_FILE once it
      listens) with Last-Modified from each file's date, If-Modified-Since
      (304) and single byte ranges (206). Every request is one line of LOG:
      method, path, status, the Range and If-Modified-Since headers. With
      --cut, the first transfer of PATH stops after half of the file, as a
      throttling server does, so that the client has to resume.
"""
import email.utils
import http.server
import os
import sys
import urllib.parse
import zipfile

HD_FIELDS, EN_FIELDS, AM_FIELDS = 59, 30, 18
CANADA_HEADER = ("callsign;first_name;surname;address_line;city;prov_cd;postal_code;qual_a;qual_b;"
                 "qual_c;qual_d;qual_e;club_name;club_name_2;club_address;club_city;club_prov_cd;"
                 "club_postal_code")


def row(kind, fields, values):
    return kind + "".join("|" + values.get(f, "") for f in range(2, fields + 1)) + "\r\n"


def make_archive(out, licences):
    hd = en = am = ""
    for licence in licences:
        usi, call, last = licence.split(":")
        hd += row("HD", HD_FIELDS, {2: usi, 5: call, 6: "A", 7: "HA", 8: "01/15/2020", 9: "01/15/2030"})
        en += row("EN", EN_FIELDS, {2: usi, 5: call, 6: "L", 8: last + ", ANN", 9: "ANN", 11: last,
                                    16: "2 OAK ST", 17: "TOWN", 18: "MA", 19: "01102"})
        am += row("AM", AM_FIELDS, {2: usi, 5: call, 6: "E"})
    with zipfile.ZipFile(out, "w", zipfile.ZIP_DEFLATED) as z:
        z.writestr("HD.dat", hd)
        z.writestr("EN.dat", en)
        z.writestr("AM.dat", am)


def make_canada(out, people):
    header, column, fields, more = CANADA_HEADER, None, None, 0
    while people[:1] and people[0].startswith("--"):
        option, value, people = people[0], people[1], people[2:]
        if option == "--header":
            header = value
        elif option == "--column":
            column = value
        elif option == "--fields":
            fields = int(value)
        elif option == "--people":
            more = int(value)
    letters = "ABCDEFGHIJKLMNOPQRSTUVWXYZ"
    for n in range(more):
        people.append("VE3%s%s%s:Pat:Number%d" % (letters[n // 676 % 26], letters[n // 26 % 26], letters[n % 26], n))
    text = header + (";" + column if column else "") + "\r\n"
    for person in people:
        call, first, surname = person.split(":")
        row = [call, first, surname, "1 RUE WELLINGTON", "OTTAWA", "ON", "K1A0B1", "A"] + [""] * 10
        if column:
            row.append("X")
        if fields is not None:
            row = row[:fields]
        text += ";".join(row) + "\r\n"
    with zipfile.ZipFile(out, "w", zipfile.ZIP_DEFLATED) as z:
        z.writestr("amateur_delim.txt", text.encode("utf-8"))


class Handler(http.server.BaseHTTPRequestHandler):
    root = "."
    log = None
    cut = None
    cut_done = False

    def log_message(self, *args):
        pass

    def record(self, status):
        with open(Handler.log, "a") as log:
            log.write("%s %s %d range=%s since=%s\n" % (
                self.command, self.path, status, self.headers.get("Range", "-"),
                "yes" if self.headers.get("If-Modified-Since") else "no"))

    def answer(self, status, headers=(), body=b"", sent=None):
        """Answers with body; with sent, promises all of it but sends only
        its first sent bytes and hangs up."""
        self.record(status)
        self.send_response(status)
        for name, value in headers:
            self.send_header(name, value)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        if self.command != "HEAD":
            self.wfile.write(body if sent is None else body[:sent])
        if sent is not None:
            self.wfile.flush()
            self.close_connection = True

    def do_GET(self):
        # As a web server does: %2b is a "+", which apt sends for a version
        # such as 1.0.1+1.
        wanted_path = urllib.parse.unquote(self.path)
        path = os.path.join(Handler.root, wanted_path.lstrip("/"))
        if ".." in wanted_path or not os.path.isfile(path):
            return self.answer(404)
        mtime = int(os.stat(path).st_mtime)
        modified = ("Last-Modified", email.utils.formatdate(mtime, usegmt=True))
        since = self.headers.get("If-Modified-Since")
        if since:
            parsed = email.utils.parsedate_to_datetime(since)
            if parsed is not None and mtime <= int(parsed.timestamp()):
                return self.answer(304, [modified])
        with open(path, "rb") as f:
            data = f.read()
        start = 0
        status = 200
        wanted = self.headers.get("Range")
        if wanted and wanted.startswith("bytes=") and wanted.endswith("-"):
            start = int(wanted[6:-1])
            if start >= len(data):
                return self.answer(416, [("Content-Range", "bytes */%d" % len(data))])
            status = 206
        headers = [modified, ("Accept-Ranges", "bytes"), ("Content-Type", "application/zip")]
        if status == 206:
            headers.append(("Content-Range", "bytes %d-%d/%d" % (start, len(data) - 1, len(data))))
        body = data[start:]
        if Handler.cut == self.path and not Handler.cut_done:
            # Promise all of it, send half, hang up.
            Handler.cut_done = True
            return self.answer(status, headers, body, sent=len(body) // 2)
        self.answer(status, headers, body)

    do_HEAD = do_GET


def serve(root, port_file, log, cut):
    Handler.root, Handler.log, Handler.cut = root, log, cut
    server = http.server.HTTPServer(("127.0.0.1", 0), Handler)
    with open(port_file + ".new", "w") as f:
        f.write("%d\n" % server.server_address[1])
    os.rename(port_file + ".new", port_file)
    server.serve_forever()


def main(argv):
    if len(argv) >= 3 and argv[1] == "archive":
        make_archive(argv[2], argv[3:])
    elif len(argv) >= 3 and argv[1] == "canada":
        make_canada(argv[2], argv[3:])
    elif len(argv) in (5, 7) and argv[1] == "serve":
        serve(argv[2], argv[3], argv[4], argv[6] if len(argv) == 7 and argv[5] == "--cut" else None)
    else:
        sys.stderr.write(__doc__)
        return 2
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
