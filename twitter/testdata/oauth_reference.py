"""Recomputes the HMAC-SHA1 signature of a request as sent, with oauthlib.

Reads one JSON object on standard input: "method", "url" (with its query),
"authorization" (the header's value or ""), "consumer_secret" and
"token_secret". Writes {"base_string": ..., "signature": ...} on standard
output. Runs under /usr/bin/python3, which sees Debian's python3-oauthlib.
"""
import json
import sys
from types import SimpleNamespace
from urllib.parse import urlsplit

from oauthlib.oauth1.rfc5849 import signature


def main():
    request = json.load(sys.stdin)
    url = request["url"]
    headers = {"Authorization": request["authorization"]} if request["authorization"] else None
    params = signature.collect_parameters(uri_query=urlsplit(url).query, headers=headers,
                                          exclude_oauth_signature=True)
    base = signature.signature_base_string(request["method"], signature.base_string_uri(url),
                                           signature.normalize_parameters(params))
    secrets = SimpleNamespace(client_secret=request["consumer_secret"],
                              resource_owner_secret=request["token_secret"])
    sig = signature.sign_hmac_sha1_with_client(base, secrets)
    json.dump({"base_string": base, "signature": sig}, sys.stdout)


if __name__ == "__main__":
    main()
