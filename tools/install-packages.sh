#!/usr/bin/env bash
# Installs the Debian packages named as arguments when any of them is missing.
set -euo pipefail

# One query for all of them.
declare -A installed=()
while read -r package status; do
  [ "$status" = "install ok installed" ] && installed[$package]=1
done < <(dpkg-query -W -f='${Package} ${Status}\n' "$@" 2>/dev/null || true)
missing=()
for package in "$@"; do
  [ -n "${installed[$package]:-}" ] || missing+=("$package")
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing ${missing[*]} (once: later runs find them installed; this may take some minutes) ..."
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
