#!/usr/bin/env bash
# The register as deployed, on loopback: nginx terminating TLS with the
# shipped service/packaging/nginx-register.conf (a self-signed certificate
# made here), two instances of parvellan-register behind it, and the
# PostgreSQL cluster they share. Everything lives in DIR.
#   scripts/front.sh start DIR [PROGRAM]  starts it all; prints the front's https://127.0.0.1:PORT
#   scripts/front.sh stop-instance DIR N  stops instance N (1 or 2) as an upgrade does (SIGTERM)
#   scripts/front.sh start-instance DIR N starts it again on its port
#   scripts/front.sh stop DIR             stops everything (DIR is left for the caller)
# PROGRAM defaults to build/ci/service/parvellan-register, else the one on PATH.
# PARVELLAN_FRONT_FLAGS adds flags to both instances. DIR/access-code holds
# the code; the logs are DIR/instanceN.log, DIR/nginx-error.log, DIR/access.log.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cmd=${1:-}; dir=${2:-}
if [ -z "$cmd" ] || [ -z "$dir" ]; then
  echo "usage: $0 start DIR [PROGRAM] | stop-instance DIR N | start-instance DIR N | stop DIR" >&2; exit 2
fi

# Waits for a process that is not our child to end.
wait_gone() {
  local pid=$1
  for _ in $(seq 600); do kill -0 "$pid" 2>/dev/null || return 0; sleep 0.05; done
  echo "process $pid did not stop" >&2; return 1
}

start_instance() {
  local n=$1 port=${2:-0}
  local out="$dir/instance$n.out"
  rm -f "$out"
  # shellcheck disable=SC2086
  setsid "$(cat "$dir/program")" --listen 127.0.0.1 --port "$port" --database "$(cat "$dir/database")" \
    --access-code-file "$dir/access-code" --trusted-proxy 127.0.0.1 ${PARVELLAN_FRONT_FLAGS:-} \
    </dev/null >"$out" 2>>"$dir/instance$n.log" &
  echo $! >"$dir/instance$n.pid"
  for _ in $(seq 600); do
    grep -q '^listening on ' "$out" 2>/dev/null && break
    kill -0 "$(cat "$dir/instance$n.pid")" 2>/dev/null || { cat "$dir/instance$n.log" >&2; return 1; }
    sleep 0.05
  done
  sed -n 's/^listening on 127.0.0.1://p' "$out" | head -1 >"$dir/instance$n.port"
  [ -s "$dir/instance$n.port" ] || { echo "instance $n did not start" >&2; return 1; }
}

stop_instance() {
  local n=$1 pidfile="$dir/instance$1.pid"
  [ -f "$pidfile" ] || return 0
  kill -TERM "$(cat "$pidfile")" 2>/dev/null || true
  wait_gone "$(cat "$pidfile")"
  rm -f "$pidfile"
}

case "$cmd" in
  start)
    mkdir -p "$dir"
    dir=$(cd "$dir" && pwd)
    program=${3:-$root/build/ci/service/parvellan-register}
    [ -x "$program" ] || program=$(command -v parvellan-register) \
      || { echo "no parvellan-register: build it or give PROGRAM" >&2; exit 1; }
    echo "$program" >"$dir/program"
    bash "$root/scripts/pg-cluster.sh" start "$dir/pg" >"$dir/database"
    if [ ! -s "$dir/access-code" ]; then
      (set +o pipefail; umask 077; LC_ALL=C tr -dc 'A-Za-z0-9' </dev/urandom | head -c 20 >"$dir/access-code")
    fi
    openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -subj /CN=localhost -days 2 \
      -keyout "$dir/front-key.pem" -out "$dir/front-cert.pem" >/dev/null 2>&1
    chmod 600 "$dir/front-key.pem"
    # The first start makes the schema; the second finds it.
    start_instance 1
    start_instance 2
    mkdir -p "$dir/nginx-tmp"
    started=
    for attempt in 1 2 3 4 5 6 7 8; do
      port=$((20000 + RANDOM % 40000))
      if (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; then continue; fi
      # The shipped server block with this front's address, certificate
      # and instances; nothing else changes.
      sed -e "s|^    listen 443 ssl;|    listen 127.0.0.1:$port ssl;|" -e '/^    listen \[::\]:443 ssl;/d' \
          -e "s|/etc/parvellan/front-cert.pem|$dir/front-cert.pem|" -e "s|/etc/parvellan/front-key.pem|$dir/front-key.pem|" \
          -e "s|server 127.0.0.1:8080 |server 127.0.0.1:$(cat "$dir/instance1.port") |" \
          -e "s|server 127.0.0.1:8081 |server 127.0.0.1:$(cat "$dir/instance2.port") |" \
          "$root/service/packaging/nginx-register.conf" >"$dir/site.conf"
      cat >"$dir/nginx.conf" <<NGINX
worker_processes 2;
pid $dir/nginx.pid;
error_log $dir/nginx-error.log warn;
events { worker_connections 1024; }
http {
    log_format front '\$remote_addr "\$request" \$status \$upstream_addr \$upstream_status \$request_time';
    access_log $dir/access.log front;
    client_body_temp_path $dir/nginx-tmp/body;
    proxy_temp_path $dir/nginx-tmp/proxy;
    fastcgi_temp_path $dir/nginx-tmp/fastcgi;
    uwsgi_temp_path $dir/nginx-tmp/uwsgi;
    scgi_temp_path $dir/nginx-tmp/scgi;
    include $dir/site.conf;
}
NGINX
      if nginx -e "$dir/nginx-error.log" -p "$dir" -c "$dir/nginx.conf" 2>>"$dir/nginx-error.log"; then
        started=1; break
      fi
    done
    if [ -z "$started" ]; then cat "$dir/nginx-error.log" >&2; exit 1; fi
    echo "$port" >"$dir/front.port"
    echo "https://127.0.0.1:$port"
    ;;
  stop-instance)
    stop_instance "${3:?instance number}"
    ;;
  start-instance)
    n=${3:?instance number}
    start_instance "$n" "$(cat "$dir/instance$n.port")"
    ;;
  stop)
    if [ -f "$dir/nginx.pid" ]; then
      pid=$(cat "$dir/nginx.pid")
      kill -QUIT "$pid" 2>/dev/null || true
      wait_gone "$pid"
    fi
    stop_instance 1
    stop_instance 2
    bash "$root/scripts/pg-cluster.sh" stop "$dir/pg"
    ;;
  *)
    echo "usage: $0 start DIR [PROGRAM] | stop-instance DIR N | start-instance DIR N | stop DIR" >&2; exit 2;;
esac
