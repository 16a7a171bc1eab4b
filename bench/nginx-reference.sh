# Sourced by the load scripts: Debian's nginx as the reference, on a free
# loopback port, with its own prefix, configuration and pid file in a
# temporary folder.
#   start_nginx ROOT PATH [CERTIFICATE KEY]   serves ROOT; HTTPS (TLS 1.2 and 1.3)
#                                           with the pair; waits until PATH answers
#   stop_nginx                              by pid; removes the folder
# nginx_port and nginx_url (http(s)://127.0.0.1:port) are set by start_nginx.

nginx_dir=""
nginx_pid=""

start_nginx() {
  local root=$1 path=$2 certificate=${3:-} key=${4:-} listen tls=""
  nginx_dir=$(mktemp -d)
  nginx_port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
  listen="127.0.0.1:$nginx_port"
  nginx_url="http://127.0.0.1:$nginx_port"
  if [ -n "$certificate" ]; then
    listen+=" ssl"
    tls="ssl_certificate $certificate; ssl_certificate_key $key; ssl_protocols TLSv1.2 TLSv1.3;"
    nginx_url="https://127.0.0.1:$nginx_port"
  fi
  mkdir -p "$nginx_dir/logs" "$nginx_dir/tmp"
  cat >"$nginx_dir/nginx.conf" <<CONF
worker_processes auto;
pid $nginx_dir/nginx.pid;
error_log $nginx_dir/logs/error.log warn;
events { worker_connections 1024; }
http {
  access_log off;
  sendfile on;
  tcp_nopush on;
  tcp_nodelay on;
  keepalive_requests 1000;
  types { text/css css; text/html html; }
  client_body_temp_path $nginx_dir/tmp/body;
  proxy_temp_path $nginx_dir/tmp/proxy;
  fastcgi_temp_path $nginx_dir/tmp/fastcgi;
  uwsgi_temp_path $nginx_dir/tmp/uwsgi;
  scgi_temp_path $nginx_dir/tmp/scgi;
  server {
    listen $listen;
    $tls
    root $root;
  }
}
CONF
  nginx -p "$nginx_dir" -c "$nginx_dir/nginx.conf" -g 'daemon off;' &
  nginx_pid=$!
  for _ in $(seq 100); do
    curl -sk -o /dev/null "$nginx_url$path" && return 0
    sleep 0.1
  done
  echo "nginx did not answer (see $nginx_dir/logs/error.log)" >&2
  return 1
}

stop_nginx() {
  if [ -n "$nginx_pid" ]; then
    kill "$nginx_pid" 2>/dev/null || true
    wait "$nginx_pid" 2>/dev/null || true
    nginx_pid=""
  fi
  [ -z "$nginx_dir" ] || rm -rf "$nginx_dir"
}
