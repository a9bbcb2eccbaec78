#!/usr/bin/python3
"""Loopback stand-ins for the account service and an OpenAI-compatible speech service, for the
pages test of the real program. Prints its port on the first line, then logs one line per
request ("METHOD path") to the file named on the command line.

    fake_services.py <request log>
"""
import http.server
import json
import sys
import threading

LOG = open(sys.argv[1], "a", buffering=1)
LOCK = threading.Lock()


class Handler(http.server.BaseHTTPRequestHandler):
    def reply(self, status, body):
        data = json.dumps(body).encode()
        self.send_response(status)
        self.send_header("Content-Type", "application/json")
        self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        self.wfile.write(data)

    def note(self):
        with LOCK:
            LOG.write(f"{self.command} {self.path}\n")

    def do_GET(self):
        self.note()
        if self.path == "/api/config":
            self.reply(200, {"registration": {"open": True, "requireEmailCode": False, "canResetPassword": True},
                             "services": {"stt": True, "llm": True}})
        elif self.path == "/api/me":
            self.reply(200, {"user": {"email": "ada@example.com", "createdAt": 1736380800000},
                             "today": {"sttSeconds": 75, "llmRequests": 3},
                             "limits": {"sttSeconds": 1800, "llmRequests": 200},
                             "services": {"stt": True, "llm": True}})
        else:
            self.reply(404, {"error": {"message": "没有这个接口"}})

    def do_POST(self):
        length = int(self.headers.get("Content-Length") or 0)
        body = self.rfile.read(length) if length else b""
        self.note()
        if self.path == "/api/auth/login":
            request = json.loads(body or b"{}")
            if request.get("password") != "correct horse":
                self.reply(401, {"error": {"message": "邮箱或密码不对"}})
            else:
                self.reply(200, {"token": "fake-token-1", "user": {"email": request.get("email", "")}})
        elif self.path == "/v1/audio/transcriptions":
            self.reply(200, {"text": "你好，世界"})
        else:
            self.reply(404, {"error": {"message": "没有这个接口"}})

    def log_message(self, *_):
        pass


server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
print(server.server_address[1], flush=True)
server.serve_forever()
