#!/usr/bin/env bash
# Builds the application and the register service, starts the service on loopback with a
# SQLite file under .run/, and launches the application pointed at it.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

bash scripts/install-deps.sh
build=build/release
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=OFF >/dev/null
ninja -C "$build" parvellan-app parvellan-register

state=.run
mkdir -p "$state/config/Parvellan/Parvellan"
# The local service's access code: generated once, readable by this user only.
if [ ! -s "$state/access-code" ]; then
  # tr ends on SIGPIPE once head has its ten characters; that is not a failure here.
  (set +o pipefail; umask 077; LC_ALL=C tr -dc 'A-Za-z0-9' </dev/urandom | head -c 10 >"$state/access-code")
fi

"$build/service/parvellan-register" --port 0 --database "sqlite:$state/register.sqlite" \
  --access-code-file "$state/access-code" >"$state/register.out" 2>"$state/register.log" &
service=$!
trap 'kill "$service" 2>/dev/null || true; wait "$service" 2>/dev/null || true' EXIT
for _ in $(seq 100); do
  grep -q '^listening on ' "$state/register.out" 2>/dev/null && break
  kill -0 "$service" 2>/dev/null || { cat "$state/register.log" >&2; exit 1; }
  sleep 0.05
done
address=$(sed -n 's/^listening on //p' "$state/register.out" | head -1)
echo "register service on http://$address (log: $state/register.log)"

# The application reads this file over its shipped configuration.
code=$(cat "$state/access-code")
(umask 077; cat >"$state/config/Parvellan/Parvellan/parvellan.json") <<JSON
{
    "serviceBaseAddress": "http://$address/BlackShopService",
    "accessCode": "$code"
}
JSON

export XDG_CONFIG_HOME="$root/$state/config"
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [ -z "${QT_QPA_PLATFORM:-}" ]; then
  echo "no display found: the application runs offscreen (set DISPLAY to see it); Ctrl-C ends it" >&2
  export QT_QPA_PLATFORM=offscreen
fi
"$build/parvellan"
