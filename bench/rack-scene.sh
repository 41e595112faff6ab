#!/usr/bin/env bash
# Runs a command (the reachability benchmark) in a client network namespace
# whose peer, a server namespace, owns a rack of 1000 instruments' addresses:
# 198.18.8.0/21 is the server's own (a local route); 198.18.10.0/24 drops
# every request and 198.18.11.0/24 refuses it with host unreachable; the
# rest answers. For the service check the server listens on TCP port 5025
# of all its addresses, and 198.18.11.0/24 resets those connects. A third
# namespace's veth end, without an address, sits on the client's link
# 198.18.16.0/20, where nothing answers ARP. The same rack over IPv6:
# 2001:2:8::/48 is the server's, 2001:2:8:a::/64 drops and 2001:2:8:b::/64
# refuses (administratively prohibited). The namespaces are removed
# afterwards. Root only.
#
#   bench/rack-scene.sh COMMAND [ARGUMENT...]
set -euo pipefail
if [[ $(id -u) != 0 ]]; then
  echo "rack-scene.sh: network namespaces need root" >&2
  exit 2
fi
client="rack$$c" server="rack$$s" dead="rack$$d" listener=""
cleanup() {
  [[ -z $listener ]] || kill "$listener" 2>/dev/null || true
  ip netns delete "$dead" 2>/dev/null || true
  ip netns delete "$server" 2>/dev/null || true
  ip netns delete "$client" 2>/dev/null || true
}
trap cleanup EXIT

source "$(dirname "$0")/../tests/support/namespace-pair.sh"

c="ip -n $client" s="ip -n $server"
namespace_pair "$client" "$server"
arp_dead_link "$client" "$dead"
$s route add local 198.18.8.0/21 dev lo
$c route add 198.18.8.0/21 via 198.18.0.2
$c addr add 2001:2::1/64 dev v0 nodad
$s addr add 2001:2::2/64 dev v1 nodad
$s -6 route add local 2001:2:8::/48 dev lo
$c -6 route add 2001:2:8::/48 via 2001:2::2
# Hundreds of refusals at once: lift the namespace's limits on ICMP errors.
ip netns exec "$server" sh -c 'echo 0 > /proc/sys/net/ipv4/icmp_ratelimit &&
  echo 1000000 > /proc/sys/net/ipv4/icmp_msgs_per_sec &&
  echo 100000 > /proc/sys/net/ipv4/icmp_msgs_burst &&
  echo 0 > /proc/sys/net/ipv6/icmp/ratelimit'
ip netns exec "$client" sh -c 'echo 0 2147483647 > /proc/sys/net/ipv4/ping_group_range'
ip netns exec "$server" nft -f - <<'RULES'
table ip rack {
  chain input {
    type filter hook input priority 0; policy accept;
    ip daddr 198.18.10.0/24 drop
    ip daddr 198.18.11.0/24 icmp type echo-request reject with icmp type host-unreachable
    ip daddr 198.18.11.0/24 tcp dport 5025 reject with tcp reset
  }
}
table ip6 rack6 {
  chain input {
    type filter hook input priority 0; policy accept;
    ip6 daddr 2001:2:8:a::/64 drop
    ip6 daddr 2001:2:8:b::/64 icmpv6 type echo-request reject with icmpv6 type admin-prohibited
  }
}
RULES
# Accepts and closes every connection, IPv4 and IPv6.
ip netns exec "$server" timeout 150 python3 -c '
import socket
s = socket.socket(socket.AF_INET6, socket.SOCK_STREAM)
s.setsockopt(socket.IPPROTO_IPV6, socket.IPV6_V6ONLY, 0)
s.bind(("::", 5025))
s.listen(4096)
while True:
    s.accept()[0].close()' &
listener=$!
for _ in $(seq 50); do
  ip netns exec "$server" ss -Hltn 'sport = :5025' | grep -q . && break
  sleep 0.1
done
ip netns exec "$client" timeout 120 "$@"
