#!/bin/sh
# Makes the TLS certificates of the tests in DIR: a private CA (ca.pem), a
# server certificate it signed for 127.0.0.1 and localhost (server.pem,
# server.key), and a self-signed one no CA vouches for (rogue.pem,
# rogue.key).
set -eu
dir=$1
cd "$dir"
san="subjectAltName=IP:127.0.0.1,DNS:localhost"
openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj "/CN=Nodrix Test CA" \
  -keyout ca.key -out ca.pem 2>/dev/null
openssl req -newkey rsa:2048 -nodes -subj "/CN=localhost" \
  -keyout server.key -out server.csr 2>/dev/null
printf '%s\n' "$san" > server.ext
openssl x509 -req -in server.csr -CA ca.pem -CAkey ca.key -CAcreateserial -days 2 \
  -extfile server.ext -out server.pem 2>/dev/null
openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj "/CN=localhost" -addext "$san" \
  -keyout rogue.key -out rogue.pem 2>/dev/null
