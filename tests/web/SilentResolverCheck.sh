#!/bin/sh
# Runs the SilentResolver tests inside a private mount and network namespace:
# only the loopback interface, and an /etc/resolv.conf that names a DNS
# server on 127.0.0.1 (the tests' SilentNameServer, which never answers),
# with 5 s per try and 3 tries, so a lookup that is waited for holds for
# many seconds. Exits 77 (ctest's SKIP_RETURN_CODE) where namespaces are not
# available (not root, or no unshare).
#
#     tests/web/SilentResolverCheck.sh build/tests/KeltoHaltdriftTests [gtest options]
set -u
skip=77
tests="$1"
shift

if [ -z "${KH_SILENT_RESOLVER_INSIDE:-}" ]; then
    if [ "$(id -u)" != 0 ] || ! command -v unshare >/dev/null || ! unshare --mount --net true 2>/dev/null; then
        echo "SKIPPED: the silent-resolver tests need root and unshare for a private mount and network namespace"
        exit $skip
    fi

    if ! command -v ip >/dev/null; then
        echo "SKIPPED: the silent-resolver tests need ip (iproute2) to bring up the namespace's loopback"
        exit $skip
    fi

    KH_SILENT_RESOLVER_INSIDE=1 exec unshare --mount --net "$0" "$tests" "$@"
fi

ip link set lo up || exit 1

config="$(mktemp)"
switch="$(mktemp)"
trap 'rm -f "$config" "$switch"' EXIT
printf 'nameserver 127.0.0.1\noptions timeout:5 attempts:3\n' > "$config"
# A resolv.conf that is a link (to a resolver service's file) is replaced
# where it points.
resolvConf="$(readlink -f /etc/resolv.conf)"
if [ ! -f "$resolvConf" ]; then
    echo "SKIPPED: /etc/resolv.conf leads to $resolvConf, which is not a file to stand in for"
    exit $skip
fi
mount --bind "$config" "$resolvConf" || exit 1

# Host names through /etc/hosts and DNS only, not through a local resolver
# service that the namespace could still reach over a Unix socket.
if [ -f /etc/nsswitch.conf ]; then
    sed 's/^hosts:.*/hosts: files dns/' /etc/nsswitch.conf > "$switch"
    mount --bind "$switch" /etc/nsswitch.conf || exit 1
fi

KH_SILENT_RESOLVER_NAMESPACE=1 "$tests" --gtest_filter='SilentResolver.*' "$@"
