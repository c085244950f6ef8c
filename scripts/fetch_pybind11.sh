#!/usr/bin/env bash
# Debian 12 ships pybind11 2.10; the module needs pybind11 3 (header-only), which Debian's
# testing suite carries. Download that one package into third_party/ without touching the
# system's apt sources: a private sources list and lists directory, whose URI is read from
# the machine's own apt configuration.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
dest="$here/third_party/pybind11"
[ -f "$dest/usr/include/pybind11/pybind11.h" ] && exit 0

# The first Debian archive URI of the machine's apt configuration (deb822 or one-line form).
uri=$( { cat /etc/apt/sources.list.d/*.sources 2>/dev/null | awk '$1 == "URIs:" {print $2}';
         cat /etc/apt/sources.list /etc/apt/sources.list.d/*.list 2>/dev/null | awk '$1 == "deb" {print $2}'; } |
       grep '/debian/*$' | grep -v security | head -n 1 || true)
[ -n "$uri" ] || { echo "no Debian package source found in the apt configuration" >&2; exit 1; }

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/lists/partial" "$work/cache/archives/partial"
keyring=/usr/share/keyrings/debian-archive-keyring.gpg
echo "deb [signed-by=$keyring] $uri testing main" > "$work/sources.list"
opts=(-o Dir::Etc::SourceList="$work/sources.list" -o Dir::Etc::SourceParts=/dev/null
      -o Dir::State::Lists="$work/lists" -o Dir::Cache="$work/cache"
      -o APT::Get::List-Cleanup=0 -o Debug::NoLocking=1)
apt-get "${opts[@]}" update -qq
(cd "$work" && apt-get "${opts[@]}" download pybind11-dev)
rm -rf "$dest"; mkdir -p "$dest"
dpkg-deb -x "$work"/pybind11-dev_*.deb "$dest"
grep -m1 'define PYBIND11_VERSION_MAJOR' "$dest/usr/include/pybind11/detail/common.h"
