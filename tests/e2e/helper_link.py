"""A stand-in for the service's end of the helper link, for black-box tests of
NodrixHelper: checkOnline.do, the long poll _r.do and the inbound _s.do with
the binary batches of the link, on 127.0.0.1 only.
"""
import http.server
import json
import queue
import threading

from helper_link_test import read_batch, write_batch


class FakeService:
    """Answers like a running service; records what helpers send."""

    POLL_SECONDS = 1.0

    def __init__(self):
        self.received = []          # (client id, recipient, payload as JSON)
        self.lock = threading.Lock()
        self.outbox = {}            # client id -> queue of (recipient, payload)
        self.online = True
        service = self

        class Handler(http.server.BaseHTTPRequestHandler):
            def log_message(self, *args):
                pass

            def do_POST(self):
                body = self.rfile.read(int(self.headers.get("Content-Length", 0)))
                client = self.headers.get("client-id", "")
                if self.path == "/nodrix/checkOnline.do" and service.online:
                    self._answer(200, b'{"online":true}', "application/json")
                elif self.path == "/nodrix/_s.do":
                    with service.lock:
                        for _, recipient, payload in read_batch(body):
                            service.received.append((client, recipient, json.loads(payload)))
                    self._answer(202)
                elif self.path == "/nodrix/_r.do":
                    try:
                        message = service._queue(client).get(timeout=service.POLL_SECONDS)
                        self._answer(200, write_batch([message]), "application/octet-stream")
                    except queue.Empty:
                        self._answer(204)
                else:
                    self._answer(404)

            def _answer(self, status, body=b"", content_type="text/plain"):
                try:
                    self.send_response(status)
                    self.send_header("Content-Type", content_type)
                    self.send_header("Content-Length", str(len(body)))
                    self.end_headers()
                    self.wfile.write(body)
                except (BrokenPipeError, ConnectionResetError):
                    pass  # the helper ended while its poll waited

        self.server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        self.server.daemon_threads = True
        self.port = self.server.server_address[1]
        self.thread = threading.Thread(target=self.server.serve_forever, daemon=True)
        self.thread.start()

    def _queue(self, client):
        with self.lock:
            return self.outbox.setdefault(client, queue.Queue())

    def send(self, client, recipient, payload):
        self._queue(client).put((recipient, json.dumps(payload)))

    def messages(self, recipient):
        with self.lock:
            return [(client, payload) for client, name, payload in self.received
                    if name == recipient]

    def close(self):
        self.server.shutdown()
        self.server.server_close()
