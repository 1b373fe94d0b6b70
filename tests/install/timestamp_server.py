# SPDX-License-Identifier: MIT
# python3 timestamp_server.py OPENSSL CONFIG PORT_FILE
# An RFC 3161 time-stamp server on the loopback for the signing test: each
# query posted to it is answered by "openssl ts -reply" with the TSA of
# CONFIG.  Writes the port it listens on to PORT_FILE; ends by itself after
# five minutes, should the test that started it not stop it.
import http.server
import os
import subprocess
import sys
import time

openssl, config, port_file = sys.argv[1:4]


class Handler(http.server.BaseHTTPRequestHandler):
    def do_POST(self):
        query = self.rfile.read(int(self.headers["Content-Length"]))
        answer = subprocess.run(
            [openssl, "ts", "-reply", "-config", config, "-queryfile", "/dev/stdin",
             "-out", "/dev/stdout"],
            input=query, capture_output=True)
        if answer.returncode != 0:
            self.send_error(500, answer.stderr.decode(errors="replace").splitlines()[0])
            return
        self.send_response(200)
        self.send_header("Content-Type", "application/timestamp-reply")
        self.send_header("Content-Length", str(len(answer.stdout)))
        self.end_headers()
        self.wfile.write(answer.stdout)

    def log_message(self, *args):
        pass


server = http.server.HTTPServer(("127.0.0.1", 0), Handler)
server.timeout = 1
with open(port_file + ".new", "w") as f:
    f.write(str(server.server_address[1]))
# The port file appears whole, once the server listens.
os.rename(port_file + ".new", port_file)
deadline = time.monotonic() + 300
while time.monotonic() < deadline:
    server.handle_request()
