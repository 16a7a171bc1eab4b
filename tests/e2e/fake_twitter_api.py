"""A stand-in for the Twitter API on 127.0.0.1, for black-box and browser tests.

It checks the OAuth 1.0a signature of every request with python3-oauthlib's
signature functions (so it runs under /usr/bin/python3, which sees Debian's
package), refuses stale timestamps and repeated nonces, and serves what the
service uses: request and access tokens (the PIN flow), an authorisation page
that shows the PIN, verify_credentials and user timelines. Requests whose
signature, timestamp, nonce or token it refuses are kept in `refusals`; a
wrong PIN and the timelines of `refused_accounts` answer 401 without being
kept there. Every timeline read is kept in `timeline_reads`.
"""
import html
import json
import ssl
import threading
import time
from types import SimpleNamespace
import urllib.parse
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

from oauthlib.oauth1.rfc5849 import signature

CONSUMER_KEY = "nodrix-test-consumer"
CONSUMER_SECRET = "consumer+secret/for tests"
PIN = "7654321"
MAX_CLOCK_SKEW_SECONDS = 300


class FakeTwitterApi:
    """Run with start(); stop() ends the server thread."""

    def __init__(self, screen_name="nodrix_fan", tls=None):
        """tls: (certificate file, key file) to serve https instead of http."""
        self.screen_name = screen_name
        self.scheme = "https" if tls else "http"
        self.lock = threading.Lock()
        self.request_tokens = {}   # token -> secret, until traded for an access token
        self.access_tokens = {}    # token -> secret
        self.tweets = {}           # screen name -> [tweet objects], newest first
        self.refused_accounts = set()  # timelines that answer 401
        self.nonces = set()
        self.refusals = []         # (path, reason)
        self.timeline_reads = []   # (monotonic time, screen name, query dict)
        self.counter = 0
        self.server = ThreadingHTTPServer(("127.0.0.1", 0), self._handler_class())
        if tls:
            context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
            context.load_cert_chain(*tls)
            self.server.socket = context.wrap_socket(self.server.socket, server_side=True)
        self.thread = threading.Thread(target=self.server.serve_forever, daemon=True)

    @property
    def url(self):
        return f"{self.scheme}://127.0.0.1:{self.server.server_address[1]}"

    def start(self):
        self.thread.start()
        return self

    def stop(self):
        self.server.shutdown()
        self.server.server_close()
        self.thread.join(timeout=10)

    def post_tweet(self, screen_name, tweet_id, text):
        created = time.strftime("%a %b %d %H:%M:%S +0000 %Y", time.gmtime())
        with self.lock:
            self.tweets.setdefault(screen_name, []).insert(
                0, {"id": tweet_id, "text": text, "created_at": created,
                    "user": {"screen_name": screen_name}})

    def reads_of(self, screen_name):
        with self.lock:
            return [read for read in self.timeline_reads if read[1] == screen_name]

    # --- request handling ---------------------------------------------------

    def _handler_class(self):
        api = self

        class Handler(BaseHTTPRequestHandler):
            def log_message(self, *args):
                pass

            def do_GET(self):
                api._handle(self)

        return Handler

    def _new_token(self, kind):
        self.counter += 1
        return f"{kind}-{self.counter}", f"{kind}-secret-{self.counter}"

    def _handle(self, handler):
        parts = urllib.parse.urlsplit(handler.path)
        query = dict(urllib.parse.parse_qsl(parts.query, keep_blank_values=True))
        routes = {
            "/oauth/request_token": self._request_token,
            "/oauth/authorize": self._authorize_page,
            "/oauth/access_token": self._access_token,
            "/1.1/account/verify_credentials.json": self._verify_credentials,
            "/1.1/statuses/user_timeline.json": self._user_timeline,
        }
        route = routes.get(parts.path)
        if route is None:
            return self._answer(handler, 404, "text/plain", "no such path")
        with self.lock:
            status, content_type, body = route(handler, query)
        return self._answer(handler, status, content_type, body)

    @staticmethod
    def _answer(handler, status, content_type, body):
        data = body.encode("utf-8")
        handler.send_response(status)
        handler.send_header("Content-Type", content_type)
        handler.send_header("Content-Length", str(len(data)))
        handler.end_headers()
        handler.wfile.write(data)

    def _signed(self, handler, token_secrets, need_token):
        """The request's OAuth parameters when its signature is good, else None (kept in
        refusals). token_secrets maps the tokens this step accepts to their secrets."""
        path = urllib.parse.urlsplit(handler.path).path
        authorization = handler.headers.get("Authorization")
        uri = self.url + handler.path
        params = signature.collect_parameters(
            uri_query=urllib.parse.urlsplit(handler.path).query,
            headers={"Authorization": authorization} if authorization else None,
            exclude_oauth_signature=False)
        oauth = dict(params)

        def refuse(reason):
            self.refusals.append((path, reason))
            return None

        if oauth.get("oauth_consumer_key") != CONSUMER_KEY:
            return refuse("consumer key")
        if (oauth.get("oauth_signature_method") != "HMAC-SHA1"
                or oauth.get("oauth_version") != "1.0"):
            return refuse("method or version")
        if abs(int(oauth.get("oauth_timestamp", "0")) - time.time()) > MAX_CLOCK_SKEW_SECONDS:
            return refuse("timestamp")
        nonce = oauth.get("oauth_nonce", "")
        if not nonce or nonce in self.nonces:
            return refuse("nonce repeated")
        self.nonces.add(nonce)
        token = oauth.get("oauth_token")
        if need_token and token not in token_secrets:
            return refuse("unknown token")
        if not need_token and token is not None:
            return refuse("token where none belongs")
        unsigned = [(k, v) for k, v in params if k != "oauth_signature"]
        base = signature.signature_base_string(
            "GET", signature.base_string_uri(uri), signature.normalize_parameters(unsigned))
        token_secret = token_secrets.get(token, "") if need_token else ""
        secrets = SimpleNamespace(client_secret=CONSUMER_SECRET, resource_owner_secret=token_secret)
        expected = signature.sign_hmac_sha1_with_client(base, secrets)
        if not signature.safe_string_equals(expected, oauth.get("oauth_signature", "")):
            return refuse("signature")
        return oauth

    def _request_token(self, handler, _query):
        if self._signed(handler, {}, need_token=False) is None:
            return 401, "text/plain", "Invalid signature"
        token, secret = self._new_token("request")
        self.request_tokens[token] = secret
        return 200, "text/html", (f"oauth_token={token}&oauth_token_secret={secret}"
                                  "&oauth_callback_confirmed=true")

    def _authorize_page(self, _handler, query):
        token = query.get("oauth_token", "")
        if token not in self.request_tokens:
            return 400, "text/html", "<p>Unknown request token</p>"
        return 200, "text/html", ("<!DOCTYPE html><title>Authorize</title>"
                                  f"<p>Authorize Nodrix for {html.escape(token)}</p>"
                                  f"<p>PIN: <code id=\"pin\">{PIN}</code></p>")

    def _access_token(self, handler, _query):
        oauth = self._signed(handler, self.request_tokens, need_token=True)
        if oauth is None:
            return 401, "text/plain", "Invalid signature"
        if oauth.get("oauth_verifier") != PIN:
            return 401, "text/plain", "Invalid oauth_verifier"
        del self.request_tokens[oauth["oauth_token"]]
        token, secret = self._new_token("access")
        self.access_tokens[token] = secret
        return 200, "text/html", (f"oauth_token={token}&oauth_token_secret={secret}"
                                  f"&user_id=42&screen_name={self.screen_name}")

    def _verify_credentials(self, handler, _query):
        if self._signed(handler, self.access_tokens, need_token=True) is None:
            return 401, "application/json", '{"errors":[{"code":89}]}'
        return 200, "application/json", json.dumps({"id": 42, "screen_name": self.screen_name})

    def _user_timeline(self, handler, query):
        name = query.get("screen_name", "")
        self.timeline_reads.append((time.monotonic(), name, query))
        if name in self.refused_accounts:
            return 401, "application/json", '{"errors":[{"code":89}]}'
        if self._signed(handler, self.access_tokens, need_token=True) is None:
            return 401, "application/json", '{"errors":[{"code":32}]}'
        since = int(query.get("since_id", "0"))
        tweets = [t for t in self.tweets.get(name, []) if t["id"] > since]
        return 200, "application/json", json.dumps(tweets[:int(query.get("count", "20"))])


def main():
    """Serves until standard input closes, for tests in other languages: prints
    {"url": ..., "pin": ...} on one line once it listens."""
    import sys
    api = FakeTwitterApi().start()
    print(json.dumps({"url": api.url, "pin": PIN, "consumerKey": CONSUMER_KEY,
                      "consumerSecret": CONSUMER_SECRET}), flush=True)
    sys.stdin.read()
    api.stop()


if __name__ == "__main__":
    main()
