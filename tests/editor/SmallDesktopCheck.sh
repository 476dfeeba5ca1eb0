#!/bin/sh
# Runs the SmallDesktop tests with the Desktop on a small tmpfs in a private
# mount namespace, so a screenshot meets a really full disk. Exits 77
# (ctest's SKIP_RETURN_CODE) where no namespace can be made (not root, or no
# unshare).
#
#     tests/editor/SmallDesktopCheck.sh build/tests/KeltoHaltdriftTests [gtest options]
set -u
skip=77
tests="$1"
shift

if [ -z "${KH_SMALL_DESKTOP_INSIDE:-}" ]; then
    if [ "$(id -u)" != 0 ] || ! command -v unshare >/dev/null || ! unshare --mount true 2>/dev/null; then
        echo "SKIPPED: the small-Desktop tests need root and unshare for a private mount namespace with a small tmpfs"
        exit $skip
    fi

    KH_SMALL_DESKTOP_INSIDE=1 exec unshare --mount "$0" "$tests" "$@"
fi

desktop="$(mktemp -d)" || exit 1
if ! mount -t tmpfs -o size=4m tmpfs "$desktop"; then
    rmdir "$desktop"
    echo "SKIPPED: no tmpfs could be mounted in the namespace"
    exit $skip
fi

KH_SMALL_DESKTOP="$desktop" "$tests" --gtest_filter='SmallDesktop.*' "$@"
status=$?
umount "$desktop"
rmdir "$desktop"
exit $status
