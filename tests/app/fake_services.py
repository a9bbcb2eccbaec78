#!/usr/bin/python3
"""Loopback stand-ins for the account service and an OpenAI-compatible speech and chat service,
with the realtime (WebSocket) recogniser, for the tests of the real program. Prints its port on
the first line, then logs one line per request ("METHOD path", "WS path" for a realtime stream,
then "WS audio <bytes>" and "WS stop" as it goes) to the file named on the command line.

    fake_services.py <request log>

What the services answer comes from the environment: FAKE_TRANSCRIPT (the recognised text, also
of the realtime stream), FAKE_POLISHED (the chat answer to a dictation), FAKE_REWRITE (the chat
answer to a command). A file <request log>.ws holding "error" makes the next realtime streams
fail after the audio; any other content or none lets them succeed. A file <request log>.hold
naming a path makes the requests to it logged and never answered: each connection is held until
the client leaves it. A file <request log>.say holding two lines overrides the first two for the
requests that follow, while it is there: the recognised text, then the polished one (a soak feeds
each dictation a text of its own so).
"""
import base64
import hashlib
import http.server
import json
import os
import struct
import sys
import threading

LOG_PATH = sys.argv[1]
LOG = open(LOG_PATH, "a", buffering=1)
LOCK = threading.Lock()
FIXED_TRANSCRIPT = os.environ.get("FAKE_TRANSCRIPT", "你好，世界")
FIXED_POLISHED = os.environ.get("FAKE_POLISHED", FIXED_TRANSCRIPT)
REWRITE = os.environ.get("FAKE_REWRITE", FIXED_TRANSCRIPT)
WS_GUID = "258EAFA5-E914-47DA-95CA-C5AB0DC85B11"


def log(line):
    with LOCK:
        LOG.write(line + "\n")


def ws_mode():
    try:
        with open(LOG_PATH + ".ws") as f:
            return f.read().strip()
    except OSError:
        return ""


def held_path():
    try:
        with open(LOG_PATH + ".hold") as f:
            return f.read().strip()
    except OSError:
        return ""


def said():
    """(recognised, polished): the .say file's lines while there are two, else the fixed texts."""
    try:
        with open(LOG_PATH + ".say", encoding="utf-8") as f:
            lines = f.read().split("\n")
    except OSError:
        lines = []
    if len(lines) >= 2 and lines[0] and lines[1]:
        return lines[0], lines[1]
    return FIXED_TRANSCRIPT, FIXED_POLISHED


def read_frame(rfile):
    """(opcode, payload) of one client frame, or None when the connection ends."""
    head = rfile.read(2)
    if len(head) < 2:
        return None
    opcode, length = head[0] & 0x0F, head[1] & 0x7F
    if length == 126:
        length = struct.unpack(">H", rfile.read(2))[0]
    elif length == 127:
        length = struct.unpack(">Q", rfile.read(8))[0]
    mask = rfile.read(4) if head[1] & 0x80 else b"\0\0\0\0"
    data = rfile.read(length)
    if len(data) < length:
        return None
    return opcode, bytes(b ^ mask[i % 4] for i, b in enumerate(data))


def send_frame(wfile, opcode, payload):
    header = bytes([0x80 | opcode])
    if len(payload) < 126:
        header += bytes([len(payload)])
    elif len(payload) < 65536:
        header += bytes([126]) + struct.pack(">H", len(payload))
    else:
        header += bytes([127]) + struct.pack(">Q", len(payload))
    wfile.write(header + payload)
    wfile.flush()


def send_json(wfile, value):
    send_frame(wfile, 0x1, json.dumps(value, ensure_ascii=False).encode())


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

    def hold(self):
        """No answer at all, until the client closes or resets the connection."""
        try:
            while self.connection.recv(4096):
                pass
        except OSError:
            pass
        self.close_connection = True

    def realtime(self):
        """One realtime recognition: ready, a partial once audio flows, and on stop the final
        text and done (or an error, when the test asked for one)."""
        log(f"WS {self.path}")
        if self.path.split("?")[0] == held_path():
            self.hold()
            return
        accept = base64.b64encode(hashlib.sha1((self.headers["Sec-WebSocket-Key"] + WS_GUID).encode()).digest())
        self.send_response(101)
        self.send_header("Upgrade", "websocket")
        self.send_header("Connection", "Upgrade")
        self.send_header("Sec-WebSocket-Accept", accept.decode())
        self.end_headers()
        self.wfile.flush()
        self.close_connection = True
        send_json(self.wfile, {"type": "ready"})
        received, told = 0, False
        transcript = said()[0]
        while True:
            frame = read_frame(self.rfile)
            if frame is None:
                break
            opcode, payload = frame
            if opcode == 0x2:
                received += len(payload)
                if not told and received >= 16000:
                    told = True
                    send_json(self.wfile, {"type": "partial", "text": transcript[: max(1, len(transcript) // 2)]})
            elif opcode == 0x1 and json.loads(payload or b"{}").get("type") == "stop":
                log(f"WS audio {received}")
                log("WS stop")
                if ws_mode() == "error":
                    send_json(self.wfile, {"type": "error", "message": "实时服务出错了"})
                else:
                    send_json(self.wfile, {"type": "final", "text": transcript, "index": 0})
                    send_json(self.wfile, {"type": "done"})
            elif opcode == 0x8:
                send_frame(self.wfile, 0x8, payload[:2])
                break

    def do_GET(self):
        if self.headers.get("Upgrade", "").lower() == "websocket":
            self.realtime()
            return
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
        if self.path == held_path():
            self.hold()
        elif self.path == "/api/auth/login":
            request = json.loads(body or b"{}")
            if request.get("password") != "correct horse":
                self.reply(401, {"error": {"message": "邮箱或密码不对"}})
            else:
                self.reply(200, {"token": "fake-token-1", "user": {"email": request.get("email", "")}})
        elif self.path == "/v1/audio/transcriptions":
            self.reply(200, {"text": said()[0]})
        elif self.path == "/v1/chat/completions":
            request = json.loads(body or b"{}")
            asked = "".join(m.get("content", "") for m in request.get("messages", []) if m.get("role") == "user")
            answer = REWRITE if "<instruction>" in asked else said()[1]
            self.reply(200, {"choices": [{"index": 0, "message": {"role": "assistant", "content": answer},
                                          "finish_reason": "stop"}]})
        else:
            self.reply(404, {"error": {"message": "没有这个接口"}})

    def log_message(self, *_):
        pass


server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
print(server.server_address[1], flush=True)
server.serve_forever()
