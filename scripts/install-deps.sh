#!/usr/bin/env bash
# Installs the Debian packages listed in scripts/debian-packages.txt (Debian 12).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
mapfile -t packages < <(grep -vE '^\s*(#|$)' "$here/debian-packages.txt")
$sudo apt-get update -q
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -q --no-install-recommends "${packages[@]}"
