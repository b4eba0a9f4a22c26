#!/usr/bin/env bash
# Builds the Debian package and checks it without installing it: unpacked
# into a temporary folder, its programs run from there, its manual pages
# render without a warning, and lintian finds no error in it.
set -euo pipefail
cd "$(dirname "$0")/.."

tools/install-packages.sh lintian mandoc man-db groff-base
deb=$(tools/build-package.sh)
root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
dpkg-deb -x "$deb" "$root"
bin=$(realpath "$root/usr/bin")

fail() {
  echo "package check: $*" >&2
  exit 1
}

for program in zkshop zkcheck zkexport zkhistory; do
  "$bin/$program" --help >/dev/null || fail "$program --help failed"
done
shop=$root/shop
"$bin/zkshop" --setup "$shop" --demo >/dev/null || fail "zkshop --setup failed"
[ "$(readlink "$shop/zkupd.exe")" = "$bin/zkupd" ] || fail "zkupd.exe does not link to the unpacked zkupd"
(cd "$shop" && "$bin/zkcheck" >/dev/null) || fail "zkcheck finds the demonstration shop unclean"
header=$("$bin/zkexport" "$shop/VEND.DAT" | head -n 1)
[ "$header" = $'vendor code,name,address,city,state,zip code,telephone,"unused, bytes 94-99"\r' ] ||
  fail "zkexport wrote the header: $header"
for program in zkmenu zkupd; do
  if said=$("$bin/$program" </dev/null 2>&1); then fail "$program ran without a terminal"; fi
  [ "$said" = "$program: standard input and output must be a terminal" ] ||
    fail "$program without a terminal said: $said"
done

# Not a message of any level from mandoc, not a warning from groff.
for page in "$root"/usr/share/man/man*/*.gz; do
  mandoc -Tlint "$page" || fail "mandoc finds fault with $(basename "$page")"
  warnings=$(man --warnings -E UTF-8 -l -Tutf8 "$page" 2>&1 >/dev/null)
  [ -z "$warnings" ] || fail "man warns about $(basename "$page"): $warnings"
done

# Errors fail the check; warnings and notes would be shown.
lintian --fail-on error "$deb" 2> >(grep -v 'running with root privileges' >&2) || fail "lintian finds errors"
echo "package check: $(basename "$deb"), $(stat -c %s "$deb") bytes: ok"
