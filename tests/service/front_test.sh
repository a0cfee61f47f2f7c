#!/usr/bin/env bash
# The register through its shipped nginx front (scripts/front.sh): the
# app's list and report over TLS, answers the same as an instance's own,
# the per-address limits applied per client address (each client on an
# address of its own in 127.0.0.0/8), and one instance stopped under load
# while the other serves: no list fails, no acknowledged report is lost.
#   front_test.sh PROGRAM
set -euo pipefail
program=$1
root=$(cd "$(dirname "$0")/../.." && pwd)
for tool in nginx curl openssl; do
  command -v "$tool" >/dev/null || { echo "$tool not found: skipped"; exit 77; }
done
[ -n "$(ls -d /usr/lib/postgresql/*/bin 2>/dev/null)" ] || { echo "PostgreSQL not found: skipped"; exit 77; }
dir=$(mktemp -d)
chmod 755 "$dir"  # the cluster's owner must reach its folder
cleanup() { bash "$root/scripts/front.sh" stop "$dir" >/dev/null 2>&1 || true; rm -rf "$dir"; }
trap cleanup EXIT
fail=0
check() { if ! eval "$1"; then echo "check failed: $1"; fail=1; fi; }

front=$(bash "$root/scripts/front.sh" start "$dir" "$program")
code=$(cat "$dir/access-code")
direct="http://127.0.0.1:$(cat "$dir/instance1.port")"
event="A description long enough to pass"

# ask BASE FROM PATH CURL-ARGS...: the body, then the status on a line of its own.
ask() {
  local base=$1 from=$2 path=$3; shift 3
  curl -sk --interface "$from" --max-time 30 -w '\n%{http_code}' "$@" "$base/BlackShopService/$path" || echo "000"
}
list() { ask "$front" "$1" GetALLBlackShop_V1.php --data-urlencode "SearchText=$2" -d CurrentPage=1 --data-urlencode "PassCode=$code"; }
report() {
  ask "$front" "$1" InsertShopDetail.php --data-urlencode "TyrantName=$2" -d TyrantID=FRONT-1 \
    --data-urlencode "TyrantEvent=$event" -d TyrantYear=2021 --data-urlencode "PassCode=${3:-$code}"
}
body() { sed '$d' <<<"$1"; }
status() { tail -1 <<<"$1"; }

# --- the app's protocol, and the limits per client address --------------
r=$(list 127.0.0.2 ""); check "[ '$(body "$r")' = 'No rows' ] && [ $(status "$r") = 200 ]"
r=$(report 127.0.0.2 "Front shop two"); check "[ '$(body "$r")' = OK ]"
r=$(report 127.0.0.2 "Front shop again"); check "[ '$(body "$r")' = 666 ]"  # too soon from that address
r=$(report 127.0.0.3 "Front shop three"); check "[ '$(body "$r")' = OK ]"   # another address is not held up
r=$(report 127.0.0.4 "Front shop four" wrong); check "[ '$(body "$r")' = FAIL1 ]"
r=$(list 127.0.0.5 "front shop")
check "[ \$(grep -o 'TyrantName:' <<<'$(body "$r")' | wc -l) -eq 2 ]"
check "grep -q 'EstablishedIP:127.0.\*.\*' <<<'$(body "$r")'"
# The instances saw each client's own address, not the front's.
listing=$("$program" moderate --database "$(cat "$dir/database")" list all 2>>"$dir/moderate.log")
check "grep -q \$'\t127.0.0.2\t2021\tFront shop two' <<<'$listing'"
check "grep -q \$'\t127.0.0.3\t2021\tFront shop three' <<<'$listing'"

# --- the same answers as an instance's own --------------------------------
big=$(head -c 20000 /dev/zero | tr '\0' a)
cases=(
  "GetALLBlackShop_V1.php|--data-urlencode SearchText=shop -d CurrentPage=1 --data-urlencode PassCode=$code"
  "GetALLBlackShop_V1.php|--data-urlencode SearchText=shop -d CurrentPage=2 --data-urlencode PassCode=$code"
  "GetALLBlackShop_V1.php|-d SearchText= -d CurrentPage=x --data-urlencode PassCode=$code"
  "GetALLBlackShop_V1.php|-d SearchText= -d CurrentPage=1 -d PassCode=wrong"
  "GetALLBlackShop_V1.php|-d SearchText=%FF -d CurrentPage=1 --data-urlencode PassCode=$code"
  "InsertShopDetail.php|-d TyrantName=x -d TyrantID=y -d TyrantEvent=z -d TyrantYear=1800 --data-urlencode PassCode=$code"
  "InsertShopDetail.php|-d TyrantName=Shop --data-urlencode PassCode=$code"
  "GetALLBlackShop_V1.php|-G -d x=1"
  "Nothing.php|-d a=b"
)
for c in "${cases[@]}"; do
  path=${c%%|*}; read -ra args <<<"${c#*|}"
  via_front=$(ask "$front" 127.0.0.6 "$path" "${args[@]}")
  via_direct=$(ask "$direct" 127.0.0.1 "$path" "${args[@]}")
  if [ "$via_front" != "$via_direct" ]; then
    echo "check failed: $path ${c#*|}: front answered [$via_front], the instance [$via_direct]"; fail=1
  fi
done
# Bodies past the limit are refused by both (nginx words its own page).
check "[ $(status "$(ask "$front" 127.0.0.6 GetALLBlackShop_V1.php -d "SearchText=$big")") = 413 ]"
check "[ $(status "$(ask "$direct" 127.0.0.1 GetALLBlackShop_V1.php -d "SearchText=$big")") = 413 ]"

# --- one instance stopped under load --------------------------------------
# Four clients list and report, each report from an address of its own;
# instance 1 is stopped once a quarter of the work is done.
# Each answer a client writes down is also told on a pipe, which is how this
# shell knows when the quarter is done.
clients=4 rounds=50
mkfifo "$dir/progress"
for k in $(seq $clients); do
  (
    for i in $(seq $rounds); do
      r=$(list "127.0.$((9 + k)).1" "load")
      echo "list $(status "$r") $(body "$r" | head -c 12)" >>"$dir/load-$k"; echo >&3
      r=$(report "127.0.$((9 + k)).$((i + 1))" "LOAD $k-$i")
      echo "report LOAD $k-$i $(status "$r") $(body "$r")" >>"$dir/load-$k"; echo >&3
    done
  ) 3>"$dir/progress" &
done
exec 3<"$dir/progress"
for _ in $(seq $((clients * rounds / 2))); do read -r -u 3 || break; done
bash "$root/scripts/front.sh" stop-instance "$dir" 1
cat <&3 >/dev/null  # until the last client is done
exec 3<&-
wait
check "grep -q ' stopped$' '$dir/instance1.log'"
lists=$(cat "$dir"/load-* | grep -c '^list ')
good_lists=$(cat "$dir"/load-* | grep -cE '^list 200 (No rows|TyrantNo:)')
acknowledged=$(cat "$dir"/load-* | grep -E '^report .* 200 OK$' | sed -E 's/^report (LOAD [0-9]+-[0-9]+) .*/\1/' | sort)
failed_reports=$(cat "$dir"/load-* | grep '^report' | grep -cvE ' 200 OK$' || true)
stored=$("$program" moderate --database "$(cat "$dir/database")" list all 2>>"$dir/moderate.log" | cut -f6 | grep '^LOAD ' | sort)
lost=$(comm -23 <(echo "$acknowledged") <(echo "$stored") | grep -c . || true)
echo "under load: $good_lists of $lists lists answered, $(echo "$acknowledged" | grep -c .) reports acknowledged," \
     "$failed_reports not, $lost acknowledged reports missing"
check "[ $lists -eq $((clients * rounds)) ] && [ $good_lists -eq $lists ]"
check "[ $lost -eq 0 ]"
check "[ -n '$acknowledged' ]"
# Both instances served, and once instance 1 had gone only instance 2 did
# (nginx may still try 1 first, and then goes on to 2).
port1=$(cat "$dir/instance1.port") port2=$(cat "$dir/instance2.port")
check "grep -q '127.0.0.1:$port1 200' '$dir/access.log' && grep -q '127.0.0.1:$port2 200' '$dir/access.log'"
check "! tail -20 '$dir/access.log' | grep -q '127.0.0.1:$port1 200'"
exit $fail
