#!/usr/bin/env bash
# A scene for the service check: a client namespace and a server namespace
# joined by a veth pair (IPv4 198.18.0.0/24, IPv6 2001:2::/64). The server
# owns 198.18.8.0/22 and 2001:2:0:8::/64 (local routes) and listens on port
# 5025 of all of them, except as its nftables rules say:
#   198.18.8.0/23 open            2001:2:0:8::1 open
#   198.18.10.0/24 drop           2001:2:0:8::2 drop
#   198.18.11.0/26 tcp reset      2001:2:0:8::3 tcp reset
#   198.18.11.64/26 ICMP host unreachable
#   198.18.11.128/26 ICMP administratively prohibited
#   198.18.11.192/26 ICMP port unreachable
#                                 2001:2:0:8::4 ICMPv6 administratively prohibited
#                                 fe80::2 (on the link) open
# Nothing listens on any other port. The command runs in the client with a
# private hosts file (open.test, open6.test) and a resolv.conf whose name
# server, 127.0.0.1, does not exist. Everything is removed afterwards. Root
# only.
#
#   service-scene.sh PROBE [ARGUMENT...]
set -euo pipefail
probe=$1
client="svc$$c" server="svc$$s" files=$(mktemp -d /tmp/service-scene-XXXXXX)
listener=""
cleanup() {
  [[ -z $listener ]] || kill "$listener" 2>/dev/null || true
  ip netns delete "$server" 2>/dev/null || true
  ip netns delete "$client" 2>/dev/null || true
  rm -rf "$files"
}
trap cleanup EXIT

source "$(dirname "$0")/../../../tests/support/namespace-pair.sh"

c="ip -n $client" s="ip -n $server"
namespace_pair "$client" "$server"
$c -6 addr add 2001:2::1/64 dev v0 nodad
$s -6 addr add 2001:2::2/64 dev v1 nodad
# A link-local address the client reaches through its zone, fe80::2%v0.
$s -6 addr add fe80::2/64 dev v1 nodad
$s route add local 198.18.8.0/22 dev lo
$c route add 198.18.8.0/22 via 198.18.0.2
$s -6 route add local 2001:2:0:8::/64 dev lo
$c -6 route add 2001:2:0:8::/64 via 2001:2::2
# Hundreds of refusals at once: lift the namespace's limits on ICMP errors.
ip netns exec "$server" sh -c 'echo 0 > /proc/sys/net/ipv4/icmp_ratelimit &&
  echo 1000000 > /proc/sys/net/ipv4/icmp_msgs_per_sec &&
  echo 100000 > /proc/sys/net/ipv4/icmp_msgs_burst &&
  echo 0 > /proc/sys/net/ipv6/icmp/ratelimit'
ip netns exec "$server" nft -f - <<'RULES'
table inet scene {
  chain input {
    type filter hook input priority 0; policy accept;
    ip daddr 198.18.10.0/24 tcp dport 5025 drop
    ip daddr 198.18.11.0/26 tcp dport 5025 reject with tcp reset
    ip daddr 198.18.11.64/26 tcp dport 5025 reject with icmp type host-unreachable
    ip daddr 198.18.11.128/26 tcp dport 5025 reject with icmp type admin-prohibited
    ip daddr 198.18.11.192/26 tcp dport 5025 reject with icmp type port-unreachable
    ip6 daddr 2001:2:0:8::2 tcp dport 5025 drop
    ip6 daddr 2001:2:0:8::3 tcp dport 5025 reject with tcp reset
    ip6 daddr 2001:2:0:8::4 tcp dport 5025 reject with icmpv6 type admin-prohibited
  }
}
RULES
listener=$(ip netns exec "$server" "$probe" --listen 5025)

printf '127.0.0.1 localhost\n198.18.8.1 open.test\n2001:2:0:8::1 open6.test\n' > "$files/hosts"
printf 'nameserver 127.0.0.1\noptions timeout:1 attempts:1\n' > "$files/resolv.conf"
printf 'hosts: files dns\n' > "$files/nsswitch.conf"
shift
# nscd would answer from outside the scene.
timeout 60 ip netns exec "$client" unshare --mount sh -c '
  mount --bind "$0/hosts" /etc/hosts && mount --bind "$0/resolv.conf" /etc/resolv.conf &&
  mount --bind "$0/nsswitch.conf" /etc/nsswitch.conf &&
  { [ ! -d /run/nscd ] || mount -t tmpfs tmpfs /run/nscd; } && exec "$@"' "$files" "$probe" "$@"
