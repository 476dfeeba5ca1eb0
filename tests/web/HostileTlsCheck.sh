#!/bin/sh
# Runs the HostileTls tests inside a private mount namespace in which the
# system CA bundle (/etc/ssl/certs/ca-certificates.crt, where libcurl's
# OpenSSL flavour looks) is an empty file of ours; the tests write the
# certificate of an authority they make into it (its path is in
# KH_HOSTILE_TLS_CA_BUNDLE), so that their TLS server on 127.0.0.1 is trusted
# and nothing else is. Exits 77 (ctest's SKIP_RETURN_CODE) where a namespace
# cannot be made (not root, or no unshare).
#
#     tests/web/HostileTlsCheck.sh build/tests/KeltoHaltdriftTests [gtest options]
set -u
skip=77
tests="$1"
shift
systemBundle=/etc/ssl/certs/ca-certificates.crt

if [ -z "${KH_HOSTILE_TLS_INSIDE:-}" ]; then
    if [ "$(id -u)" != 0 ] || ! command -v unshare >/dev/null || ! unshare --mount true 2>/dev/null; then
        echo "SKIPPED: the hostile TLS tests need root and unshare for a private mount namespace"
        exit $skip
    fi

    if [ ! -f "$systemBundle" ]; then
        echo "SKIPPED: there is no $systemBundle to stand in for (Debian's ca-certificates makes it)"
        exit $skip
    fi

    KH_HOSTILE_TLS_INSIDE=1 exec unshare --mount "$0" "$tests" "$@"
fi

bundle="$(mktemp)"
trap 'rm -f "$bundle"' EXIT
mount --bind "$bundle" "$systemBundle" || exit 1

KH_HOSTILE_TLS_CA_BUNDLE="$bundle" "$tests" --gtest_filter='*HostileTls*' "$@"
