#!/usr/bin/env bash
# Fresh Debian 12 machine: install what is missing, then build the LV2, VST3
# and Standalone plug-ins into build/KeltoHaltdrift_artefacts/Release/.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release
cmake --build build --target KeltoHaltdrift_All -j"$(nproc)"
