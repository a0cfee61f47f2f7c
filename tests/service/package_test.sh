#!/usr/bin/env bash
# The service's Debian package as built from this tree: what it holds, its
# unit checked by systemd-analyze, and the promises the unit makes about
# the program (a missing access code is the program's own clear refusal,
# with the status the unit does not restart on).
#   package_test.sh BUILD_DIR
set -euo pipefail
build=$1
for tool in cpack dpkg-deb systemd-analyze; do
  command -v "$tool" >/dev/null || { echo "$tool not found: skipped"; exit 77; }
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail=0
check() { if ! eval "$1"; then echo "check failed: $1"; fail=1; fi; }

cpack --config "$build/CPackConfig.cmake" -G DEB -B "$work/out" >"$work/cpack.log" 2>&1 \
  || { cat "$work/cpack.log"; exit 1; }
deb=$(ls "$work"/out/parvellan-register_*.deb)
dpkg-deb -x "$deb" "$work/root"
dpkg-deb -e "$deb" "$work/control"
unit=lib/systemd/system/parvellan-register.service
for f in usr/bin/parvellan-register "$unit" etc/parvellan/register.conf \
         usr/lib/sysusers.d/parvellan-register.conf usr/share/doc/parvellan-register/README.md \
         usr/share/doc/parvellan-register/examples/nginx-register.conf; do
  check "[ -f '$work/root/$f' ]"
done
# No secret ships: the access code is the operator's to write.
check "[ ! -e '$work/root/etc/parvellan/access-code' ]"
check "grep -qx /etc/parvellan/register.conf '$work/control/conffiles'"
check "grep -q '^Depends:.*libsystemd0' '$work/control/control'"

# verify checks that ExecStart names a program that runs: point it at the
# packaged one, changing nothing else.
sed "s|/usr/bin/parvellan-register|$work/root/usr/bin/parvellan-register|" "$work/root/$unit" \
  >"$work/parvellan-register.service"
check "systemd-analyze verify '$work/parvellan-register.service'"
# The template for several instances, one a port, checked as one instance.
template=lib/systemd/system/parvellan-register@.service
check "[ -f '$work/root/$template' ]"
sed "s|/usr/bin/parvellan-register|$work/root/usr/bin/parvellan-register|" "$work/root/$template" \
  >"$work/parvellan-register@8081.service"
check "systemd-analyze verify '$work/parvellan-register@8081.service'"
check "grep -qx 'ExecStart=/usr/bin/parvellan-register --config /etc/parvellan/register.conf --port %i' '$work/root/$template'"
check "systemd-analyze security --offline=true --threshold=30 '$work/parvellan-register@8081.service' >/dev/null"
# Exposure 3.0 or lower ("OK").
check "systemd-analyze security --offline=true --threshold=30 '$work/root/$unit' >'$work/security.txt'"
tail -1 "$work/security.txt"

# The descriptor limit leaves room above the shipped connection limit.
nofile=$(sed -n 's/^LimitNOFILE=//p' "$work/root/$unit")
conns=$(sed -n 's/^max-connections *= *//p' "$work/root/etc/parvellan/register.conf")
check "[ '$nofile' -ge $((conns + 256)) ]"

# ExecStart as the unit has it, with the shipped configuration, before the
# operator has written the access code.
cmd=$(sed -n 's/^ExecStart=//p' "$work/root/$unit")
check "[ '$cmd' = '/usr/bin/parvellan-register --config /etc/parvellan/register.conf' ]"
status=0
env -u PARVELLAN_ACCESS_CODE "$work/root/usr/bin/parvellan-register" --config "$work/root/etc/parvellan/register.conf" \
  --database "sqlite:$work/register.db" --access-code-file "$work/no-access-code" --port 0 \
  >"$work/out.txt" 2>"$work/err.txt" || status=$?
check "[ $status -eq 2 ]"
check "grep -q 'cannot read access code file $work/no-access-code' '$work/err.txt'"
check "grep -q '^RestartPreventExitStatus=2$' '$work/root/$unit'"
exit $fail
