#!/usr/bin/env bash
# Installs the Debian packages named as arguments when any of them is missing.
set -euo pipefail

missing=()
for package in "$@"; do
  if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "ok installed"; then
    missing+=("$package")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing ${missing[*]} ..."
as_root=()
[ "$(id -u)" -ne 0 ] && as_root=(sudo)
apt_install() {
  DEBIAN_FRONTEND=noninteractive "${as_root[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
}
# The package lists are fetched again only when the ones at hand cannot
# install the packages (none yet on a fresh machine, or out of date), not by
# every script that installs something.
if ! apt_install 2>/dev/null; then
  "${as_root[@]}" apt-get update -qq
  apt_install
fi
