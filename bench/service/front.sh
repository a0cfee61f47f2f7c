#!/usr/bin/env bash
# The register through its nginx front (scripts/front.sh) under a load of
# BENCH_SECONDS (default 30): BENCH_CLIENTS clients (default 8) list and
# report over TLS, each report from an address of its own in 127.0.0.0/8;
# a third of the way in instance 1 is stopped, at two thirds started
# again. Prints what the clients saw and what was stored; asserts nothing.
#   bench/service/front.sh [PROGRAM]
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
seconds=${BENCH_SECONDS:-30}
clients=${BENCH_CLIENTS:-8}
bash "$root/scripts/install-deps.sh" --with-tests
if [ -n "${1:-}" ]; then
  program=$1
else
  build="$root/build-bench"
  cmake -S "$root" -B "$build" -G Ninja -DPARVELLAN_BUILD_APP=OFF -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF >/dev/null
  ninja -C "$build" -j2 parvellan-register >/dev/null
  program="$build/service/parvellan-register"
fi
dir=$(mktemp -d /tmp/parvellan-front-XXXXXX)
chmod 755 "$dir"
trap 'bash "$root/scripts/front.sh" stop "$dir" >/dev/null 2>&1 || true; rm -rf "$dir"' EXIT
front=$(bash "$root/scripts/front.sh" start "$dir" "$program")
code=$(cat "$dir/access-code")
event="A description long enough to pass"

end=$(( $(date +%s) + seconds ))
for k in $(seq "$clients"); do
  (
    i=0
    while [ "$(date +%s)" -lt "$end" ]; do
      i=$((i + 1))
      curl -sk --interface "127.0.$((9 + k)).1" -o /dev/null -w 'list %{http_code} %{time_total}\n' \
        --data-urlencode "SearchText=load" -d CurrentPage=1 --data-urlencode "PassCode=$code" \
        "$front/BlackShopService/GetALLBlackShop_V1.php" >>"$dir/load-$k" || echo "list 000 0" >>"$dir/load-$k"
      from="127.$((9 + k)).$((i / 250 % 250)).$((i % 250 + 1))"
      answer=$(curl -sk --interface "$from" -w ' %{http_code}' --data-urlencode "TyrantName=LOAD $k-$i" \
        -d TyrantID=FRONT-1 --data-urlencode "TyrantEvent=$event" -d TyrantYear=2021 \
        --data-urlencode "PassCode=$code" "$front/BlackShopService/InsertShopDetail.php" || echo "- 000")
      echo "report LOAD $k-$i $answer" >>"$dir/load-$k"
    done
  ) &
done
sleep $((seconds / 3)); bash "$root/scripts/front.sh" stop-instance "$dir" 1; echo "instance 1 stopped"
sleep $((seconds / 3)); bash "$root/scripts/front.sh" start-instance "$dir" 1; echo "instance 1 started again"
wait

all=$(cat "$dir"/load-*)
lists=$(grep -c '^list ' <<<"$all")
lists_ok=$(grep -c '^list 200 ' <<<"$all" || true)
acknowledged=$(grep -E '^report .* OK 200$' <<<"$all" | sed -E 's/^report (LOAD [0-9]+-[0-9]+) .*/\1/' | sort)
reports=$(grep -c '^report ' <<<"$all")
stored=$("$program" moderate --database "$(cat "$dir/database")" list all 2>/dev/null | cut -f6 | grep '^LOAD ' | sort)
lost=$(comm -23 <(echo "$acknowledged") <(echo "$stored") | grep -c . || true)
p() { grep '^list 200 ' <<<"$all" | awk '{print $3}' | sort -n | awk -v q="$1" '{a[NR]=$1} END {i=int(NR*q+0.5); if (i<1) i=1; printf "%.1f", a[i]*1000}'; }
echo "$seconds s, $clients clients (a new TLS connection a request):"
echo "  lists:   $lists_ok of $lists answered 200; p50 $(p 0.5) ms, p99 $(p 0.99) ms"
echo "  reports: $(grep -c . <<<"$acknowledged" || true) of $reports acknowledged OK, $lost of them missing from the store;" \
     "others: $(grep '^report ' <<<"$all" | grep -vE ' OK 200$' | awk '{print $(NF-1), $NF}' | sort | uniq -c | tr '\n' ';' | grep . || echo none)"
