#!/usr/bin/env bash
# Fresh Debian 12 machine: install what is missing, build the plug-ins, the
# tests and the benchmarks, then run the whole test suite under a virtual
# display: each test in a process of its own (CTest), then the whole test
# binary once more as one process in a shuffled order, so that a test that
# passes only after or without another shows up. Google Test prints the seed
# of the order; `--gtest_random_seed=<seed>` runs the same order again.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh --tests
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DKH_BUILD_TESTS=ON -DKH_BUILD_BENCH=ON
cmake --build build -j"$(nproc)"
xvfb-run -a -s "-screen 0 1920x1080x24" \
    ctest --test-dir build --output-on-failure -j"$(nproc)" --timeout 900
# A time limit as CTest has, so that a test that hangs ends the run; the last
# "[ RUN      ]" line names it.
shuffledRunLimitSeconds=1800
status=0
xvfb-run -a -s "-screen 0 1920x1080x24" \
    timeout --kill-after=30 "$shuffledRunLimitSeconds" build/tests/KeltoHaltdriftTests --gtest_shuffle || status=$?
if (( status == 124 || status == 137 )); then
    echo "The shuffled run did not end within $shuffledRunLimitSeconds s." >&2
fi
exit "$status"
