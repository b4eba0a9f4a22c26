#!/usr/bin/env bash
# Builds the Debian package and checks it without installing it: unpacked
# into a temporary folder, its programs run from there, its manual pages
# render without a warning, lintian finds no error in it, and packed again
# from files of a later time it is the same byte for byte.
set -euo pipefail
cd "$(dirname "$0")/.."

tools/install-packages.sh lintian mandoc man-db groff-base
deb=$(tools/build-package.sh)
root=$(mktemp -d)
trap 'wait; rm -rf "$root"' EXIT
cp "$deb" "$root/first.deb"
dpkg-deb -x "$deb" "$root"
bin=$(realpath "$root/usr/bin")

fail() {
  echo "package check: $*" >&2
  exit 1
}

# Lintian, the slowest part, runs on the copy beside the rest. Errors fail
# the check; warnings and notes would be shown. Its scratch files go into the
# folder removed at the end.
mkdir "$root/tmp"
TMPDIR=$root/tmp lintian --fail-on error "$root/first.deb" 2>"$root/lintian-errors" &
lintian=$!

for program in zkshop zkcheck zkexport zkimport zkhistory; do
  "$bin/$program" --help >/dev/null || fail "$program --help failed"
done
shop=$root/shop
"$bin/zkshop" --setup "$shop" --demo >/dev/null || fail "zkshop --setup failed"
[ "$(readlink "$shop/zkupd.exe")" = "$bin/zkupd" ] || fail "zkupd.exe does not link to the unpacked zkupd"
(cd "$shop" && "$bin/zkcheck" >/dev/null) || fail "zkcheck finds the demonstration shop unclean"
header=$("$bin/zkexport" "$shop/VEND.DAT" | head -n 1)
[ "$header" = $'vendor code,name,address,city,state,zip code,telephone,"unused, bytes 94-99"\r' ] ||
  fail "zkexport wrote the header: $header"
"$bin/zkexport" "$shop/VEND.DAT" >"$root/vendors.csv"
"$bin/zkimport" "$root/vendors.csv" --into VEND.DAT --update "$shop" >/dev/null ||
  fail "zkimport did not take back what zkexport wrote"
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

# A build at another time: every file that goes into the package is newer.
find build-package/bin build-package/man build-package/packaging -type f -exec touch {} +
tools/build-package.sh >/dev/null
cmp -s "$root/first.deb" "$deb" || fail "packed again, $(basename "$deb") is not the same"
lintian_status=0
wait "$lintian" || lintian_status=$?
grep -v 'running with root privileges' "$root/lintian-errors" >&2 || true
[ "$lintian_status" -eq 0 ] || fail "lintian finds errors"
echo "package check: $(basename "$deb"), $(stat -c %s "$deb") bytes: ok"
