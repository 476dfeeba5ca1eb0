#!/usr/bin/env bash
# Installs the Debian 12 packages the build and the tests need, skipping what
# is already there. Runs apt-get through sudo when not root.
set -euo pipefail

packages=(g++ cmake make pkg-config juce-modules-source libcurl4-openssl-dev libssl-dev libpng-dev libturbojpeg0-dev libgif-dev)
if [[ "${1:-}" == "--tests" ]]; then
    packages+=(libgtest-dev libbenchmark-dev libsamplerate0-dev xvfb xauth liblilv-dev lv2-dev lilv-utils
               openbox imagemagick x11-apps x11-utils xdotool python3 iproute2 ca-certificates faketime procps)
fi

missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[[ ${#missing[@]} -eq 0 ]] && exit 0

sudo=""
[[ $(id -u) -ne 0 ]] && sudo="sudo"
$sudo apt-get update
# Through env: sudo's env_reset would drop a variable set in front of it.
$sudo env DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends "${missing[@]}"
