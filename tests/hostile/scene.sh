#!/usr/bin/env bash
# The reachability check on real sockets under stress, between two network
# namespaces that this script makes and removes: a client (198.18.0.1) and a
# server (198.18.0.2) whose extra addresses answer (198.18.1.1), drop
# (198.18.1.2), reject (198.18.1.3) or answer only every third request
# (198.18.1.4). Only numeric addresses are checked, so no name is looked up.
#
#   scene.sh PROBE SENDER datagram|raw [at-once]
#                                         checks while a hostile peer in the
#                                         server floods the client with forged
#                                         replies and errors; with at-once, all
#                                         of them in one call
#   scene.sh PROBE SENDER listed datagram|raw
#                                         one call whose first host (198.18.1.1)
#                                         is hostile: it forges the answers of
#                                         the 205 hosts after it (198.18.2.1 to
#                                         .200 drop, .201 to .205 answer every
#                                         third request) from its own request
#   scene.sh PROBE SENDER arp-dead datagram|raw
#                                         one call to 4000 hosts on-link where
#                                         nothing answers ARP (198.18.16.0/20, a
#                                         third namespace's veth end without an
#                                         address) and 50 checks of 198.18.1.1:
#                                         within 10.5 s, every outcome right
#   scene.sh PROBE SENDER stop datagram|raw
#                                         one call through the public member with
#                                         a stop token, stopped from another thread
#                                         after 1 s: it returns within 50 ms, the
#                                         silent host (198.18.1.2) NoReply and
#                                         stopped, the answering one Reachable
#   scene.sh PROBE SENDER ipv6 datagram|raw
#                                         one call over IPv6 hosts and one IPv4:
#                                         ::1, 2001:2:1::1 answers, ::2 drops,
#                                         ::3 refuses (administratively
#                                         prohibited), 2001:2:2::5 has no route
#                                         at the server, fe80::2%v0 link-local,
#                                         six.test a name with only an AAAA
#                                         record; Ping stays IPv4
#   scene.sh PROBE SENDER flood datagram|raw off-path|listed
#                                         one call to 500 answering hosts
#                                         (198.18.4.1 on) and 500 silent ones
#                                         (198.18.6.1 on) under a flood of at
#                                         least 100,000 forged host-unreachable
#                                         errors a second, quoting requests the
#                                         client never sent: from a host off the
#                                         path, with random identifiers, or from
#                                         a host of the list (198.18.1.1, listed
#                                         first), with its own request's
#                                         identifier; no outcome changes.
#                                         FLOOD_RATE and FLOOD_THREADS (400000
#                                         and 2) set the flood
#   scene.sh PROBE SENDER concurrent     the public members on many threads at
#                                         once, each result as the same check
#                                         gives alone
#
# PROBE is ping_probe, SENDER forged_reply_sender (forged_error_flood sits
# beside it). Root only: elsewhere the
# test skips (exit 77), unless VANTRA_REQUIRE_PRIVILEGED_TESTS=1 makes it fail.
set -euo pipefail
probe=$1 sender=$2 mode=$3 at_once=${4:-}
kind=$mode
case "$mode" in listed | arp-dead | stop | ipv6 | flood) kind=$4 ;; esac

unavailable() {
  if [[ "${VANTRA_REQUIRE_PRIVILEGED_TESTS:-}" == 1 ]]; then
    echo "FAIL: $1 (VANTRA_REQUIRE_PRIVILEGED_TESTS=1: this test must run)"
    exit 1
  fi
  echo "skipped, $1"
  exit 77
}
[[ $(id -u) == 0 ]] || unavailable "network namespaces need root"
for tool in ip nft timeout; do
  command -v "$tool" >/dev/null || unavailable "missing tool: $tool"
done

client="hostile$$c" server="hostile$$s" dead="hostile$$d" work=$(mktemp -d) flood=
cleanup() {
  [[ -z "$flood" ]] || kill "$flood" 2>/dev/null || true
  ip netns delete "$server" 2>/dev/null || true
  ip netns delete "$client" 2>/dev/null || true
  ip netns delete "$dead" 2>/dev/null || true
  rm -rf "$work" "/etc/netns/$client"
}
trap cleanup EXIT

source "$(dirname "$0")/../support/namespace-pair.sh"

c="ip -n $client" s="ip -n $server"
namespace_pair "$client" "$server"
for address in 198.18.1.1 198.18.1.2 198.18.1.3 198.18.1.4; do
  $s addr add "$address/32" dev v1
done
$c route add 198.18.1.0/24 via 198.18.0.2
ip netns exec "$server" sh -c 'echo 0 > /proc/sys/net/ipv4/icmp_ratelimit'
ip netns exec "$server" nft -f - <<'EOF'
table ip scene {
  chain input {
    type filter hook input priority 0; policy accept;
    ip daddr 198.18.1.2 drop
    ip daddr 198.18.1.3 icmp type echo-request reject with icmp type host-unreachable
    ip daddr 198.18.1.4 icmp type echo-request numgen inc mod 3 != 2 drop
  }
}
EOF
# A new namespace allows no group datagram sockets, so the check takes a raw one.
if [[ "$mode" == listed ]]; then
  $s route add local 198.18.2.0/24 dev lo
  $c route add 198.18.2.0/24 via 198.18.0.2
  {
    echo 'table ip listed {'
    echo '  chain input {'
    echo '    type filter hook input priority 0; policy accept;'
    echo '    ip daddr 198.18.2.1-198.18.2.200 drop'
    for i in 201 202 203 204 205; do
      echo "    ip daddr 198.18.2.$i icmp type echo-request numgen inc mod 3 != 2 drop"
    done
    echo '  }'
    echo '}'
  } | ip netns exec "$server" nft -f -
fi
if [[ "$mode" == ipv6 ]]; then
  # Addresses without duplicate detection, usable at once.
  $c addr add 2001:2::1/64 dev v0 nodad
  $s addr add 2001:2::2/64 dev v1 nodad
  $s addr add fe80::2/64 dev v1 nodad
  for address in 2001:2:1::1 2001:2:1::2 2001:2:1::3; do
    $s addr add "$address/128" dev v1 nodad
  done
  $c -6 route add 2001:2:1::/64 via 2001:2::2
  $c -6 route add 2001:2:2::/64 via 2001:2::2
  $s -6 route add unreachable 2001:2:2::/64
  ip netns exec "$server" sh -c 'echo 1 > /proc/sys/net/ipv6/conf/all/forwarding &&
    echo 0 > /proc/sys/net/ipv6/icmp/ratelimit'
  ip netns exec "$server" nft -f - <<'RULES'
table ip6 scene6 {
  chain input {
    type filter hook input priority 0; policy accept;
    ip6 daddr 2001:2:1::2 drop
    ip6 daddr 2001:2:1::3 icmpv6 type echo-request reject with icmpv6 type admin-prohibited
  }
}
RULES
  # The client's own hosts file, with a name that has only an IPv6 address,
  # and a resolver that asks nobody.
  mkdir -p "/etc/netns/$client"
  printf '127.0.0.1 localhost\n2001:2:1::1 six.test\n' >"/etc/netns/$client/hosts"
  echo 'nameserver 127.0.0.1' >"/etc/netns/$client/resolv.conf"
fi
if [[ "$mode" == arp-dead ]]; then
  arp_dead_link "$client" "$dead"
fi
if [[ "$mode" == flood ]]; then
  $s route add local 198.18.4.0/22 dev lo
  $c route add 198.18.4.0/22 via 198.18.0.2
  ip netns exec "$server" nft add rule ip scene input ip daddr 198.18.6.0/23 drop
fi
if [[ "$kind" == datagram ]]; then
  ip netns exec "$client" sh -c 'echo 0 2147483647 > /proc/sys/net/ipv4/ping_group_range'
fi

in_client() { ip netns exec "$client" timeout 120 "$probe" "$@"; }
field() { sed -n "s/.*\\<$1=\\([^ ]*\\).*/\\1/p" <<<"$2"; }
failures=0
expect() {  # expect LINE KEY VALUE
  local got
  got=$(field "$2" "$1")
  if [[ "$got" != "$3" ]]; then
    echo "FAIL: $2=$got, expected $3 in: $1"
    failures=$((failures + 1))
  fi
}
expect_at_least_ms() {  # expect_at_least_ms LINE MS
  local ms
  ms=$(field ms "$1")
  if ((${ms%.*} < $2)); then
    echo "FAIL: $ms ms, expected at least $2 (an attempt ended early) in: $1"
    failures=$((failures + 1))
  fi
}

case "$mode" in
  datagram | raw)
    # 14 s covers the silent host's four attempts; a little over 1000
    # packets a second at most.
    ip netns exec "$server" timeout 30 "$sender" v1 198.18.0.1 198.18.0.2 14 60000 \
      >"$work/sender" &
    flood=$!
    sleep 0.5
    if [[ -n "$at_once" ]]; then
      in_client --at-once 198.18.1.2 198.18.1.4 198.18.1.3 '198.18.1.1*30' >"$work/probe"
    else
      in_client 198.18.1.2 198.18.1.4 198.18.1.3 '198.18.1.1*30' >"$work/probe"
    fi
    wait "$flood"
    flood=
    cat "$work/probe" "$work/sender" | sed -n '1,4p;$p'
    silent=$(grep 'address=198.18.1.2 ' "$work/probe")
    third=$(grep 'address=198.18.1.4 ' "$work/probe")
    refused=$(grep 'address=198.18.1.3 ' "$work/probe")
    expect "$silent" outcome NoReply
    expect "$third" outcome Reachable
    expect "$refused" outcome NoReply
    if [[ -n "$at_once" ]]; then
      # One call: the reports count the requests, the call its time.
      call=$(grep '^call ' "$work/probe")
      expect "$call" kind "$mode"
      expect_at_least_ms "$call" 10000
      expect "$silent" requests 4
      expect "$third" requests 3
      expect "$refused" requests 4
      expect "$refused" error 3/1
      sent=requests
    else
      expect "$silent" kind "$mode"
      expect "$silent" sends 4
      expect_at_least_ms "$silent" 10000
      expect "$third" sends 3
      expect_at_least_ms "$third" 5000
      expect "$refused" sends 4
      sent=sends
    fi
    answered=$(grep -c "address=198.18.1.1 outcome=Reachable .*$sent=1 " "$work/probe" || true)
    if ((answered != 30)); then
      echo "FAIL: $answered of 30 checks of the answering host were Reachable after one request"
      failures=$((failures + 1))
    fi
    # Or the test proved nothing.
    requests=$(field requests "$(cat "$work/sender")")
    forged=$(field forged "$(cat "$work/sender")")
    if ((requests < 41 || forged < 1000)); then
      echo "FAIL: the peer saw $requests requests and forged $forged packets"
      failures=$((failures + 1))
    fi
    ;;
  listed)
    ip netns exec "$server" timeout 30 "$sender" --listed v1 198.18.0.1 198.18.1.1 11 200000 \
      198.18.2.1 205 >"$work/sender" &
    flood=$!
    sleep 0.5
    victims=()
    for i in $(seq 1 205); do victims+=("198.18.2.$i"); done
    in_client --at-once 198.18.1.1 "${victims[@]}" >"$work/probe"
    wait "$flood"
    flood=
    grep -E '^call |address=198.18.(1.1|2.1|2.201) ' "$work/probe"
    cat "$work/sender"
    call=$(grep '^call ' "$work/probe")
    expect "$call" kind "$kind"
    expect_at_least_ms "$call" 10000
    expect "$(grep 'address=198.18.1.1 ' "$work/probe")" outcome Reachable
    for i in $(seq 1 205); do
      line=$(grep "address=198.18.2.$i " "$work/probe")
      if ((i <= 200)); then
        expect "$line" outcome NoReply
        expect "$line" requests 4
      else
        expect "$line" outcome Reachable
        expect "$line" requests 3
      fi
      if [[ "$line" == *" error="* ]]; then
        echo "FAIL: a forged error counted: $line"
        failures=$((failures + 1))
      fi
    done
    forged=$(field forged "$(cat "$work/sender")")
    if ((forged < 130000)); then
      echo "FAIL: the hostile host forged only $forged packets"
      failures=$((failures + 1))
    fi
    ;;
  arp-dead)
    mapfile -t hosts < <(arp_dead_hosts 4000)
    in_client --at-once '198.18.1.1*50' "${hosts[@]}" >"$work/probe"
    call=$(grep '^call ' "$work/probe")
    echo "$call"
    grep -m1 'address=198.18.16.2 ' "$work/probe"
    expect "$call" kind "$kind"
    ms=$(field ms "$call")
    if ((${ms%.*} > 10500)); then
      echo "FAIL: the call took $ms ms, more than 10500"
      failures=$((failures + 1))
    fi
    answered=$(grep -c 'address=198.18.1.1 outcome=Reachable .*requests=1 ' "$work/probe" || true)
    silent=$(grep -c 'address=198.18.\(1[6-9]\|2[0-9]\|3[01]\)\..* outcome=NoReply ' \
      "$work/probe" || true)
    if ((answered != 50 || silent != 4000)); then
      echo "FAIL: $answered of 50 answering checks Reachable, $silent of 4000 ARP-dead NoReply"
      failures=$((failures + 1))
    fi
    ;;
  stop)
    in_client --at-once --public --stop-after=1000 198.18.1.2 198.18.1.1 >"$work/probe"
    cat "$work/probe"
    expect "$(grep 'address=198.18.1.2 ' "$work/probe")" outcome NoReply
    expect "$(grep 'address=198.18.1.2 ' "$work/probe")" stopped 1
    expect "$(grep 'address=198.18.1.1 ' "$work/probe")" outcome Reachable
    expect "$(grep 'address=198.18.1.1 ' "$work/probe")" stopped 0
    late=$(field late "$(grep '^stop ' "$work/probe")")
    if ((${late%.*} >= 50)); then
      echo "FAIL: the call returned $late ms after the stop request"
      failures=$((failures + 1))
    fi
    ;;
  ipv6)
    in_client --at-once ::1 2001:2:1::1 2001:2:1::2 2001:2:1::3 2001:2:2::5 fe80::2%v0 \
      six.test 198.18.1.1 >"$work/probe"
    cat "$work/probe"
    line() { grep "^address=$1 " "$work/probe"; }
    call=$(grep '^call ' "$work/probe")
    expect "$call" kind "$kind"
    expect_at_least_ms "$call" 10000
    for address in ::1 2001:2:1::1 fe80::2%v0 six.test 198.18.1.1; do
      expect "$(line "$address")" outcome Reachable
      expect "$(line "$address")" requests 1
    done
    expect "$(line six.test)" destination 2001:2:1::1
    expect "$(line fe80::2%v0)" destination fe80::2%v0
    expect "$(line 2001:2:1::2)" outcome NoReply
    expect "$(line 2001:2:1::2)" requests 4
    if [[ "$(line 2001:2:1::2)" == *" error="* ]]; then
      echo "FAIL: an error for the silent host: $(line 2001:2:1::2)"
      failures=$((failures + 1))
    fi
    # ICMPv6 destination unreachable: 1 administratively prohibited, 0 no route.
    expect "$(line 2001:2:1::3)" outcome NoReply
    expect "$(line 2001:2:1::3)" error 1/1
    expect "$(line 2001:2:1::3)" requests 4
    expect "$(line 2001:2:2::5)" outcome NoReply
    expect "$(line 2001:2:2::5)" error 1/0
    expect "$(line 2001:2:2::5)" sender 2001:2::2
    # Ping reads no IPv6: the text is a name, which has no IPv4 address.
    expect "$(in_client --public ::1)" ping false
    ;;
  flood)
    flooder="$(dirname "$sender")/forged_error_flood"
    # Two cores are enough for the flood and the call.
    rate=${FLOOD_RATE:-400000} threads=${FLOOD_THREADS:-2}
    case "$5" in
      off-path) arguments=(off-path 198.18.0.1 198.18.0.2 12 "$rate" "$threads") ;;
      listed) arguments=(listed v1 198.18.0.1 198.18.1.1 12 "$rate" "$threads" 198.18.4.1 1024) ;;
    esac
    ip netns exec "$server" timeout 30 "$flooder" "${arguments[@]}" >"$work/sender" &
    flood=$!
    sleep 0.5
    hosts=()
    for ((i = 1; i <= 500; ++i)); do hosts+=("198.18.$((4 + i / 256)).$((i % 256))"); done
    for ((i = 1; i <= 500; ++i)); do hosts+=("198.18.$((6 + i / 256)).$((i % 256))"); done
    in_client --at-once 198.18.1.1 "${hosts[@]}" >"$work/probe"
    wait "$flood"
    flood=
    call=$(grep '^call ' "$work/probe")
    echo "$call"
    cat "$work/sender"
    expect "$call" kind "$kind"
    expect_at_least_ms "$call" 10000
    expect "$(grep 'address=198.18.1.1 ' "$work/probe")" outcome Reachable
    # An answering host may need a second request if the flood cost it its
    # reply in the kernel; a silent one takes its four attempts, none ended
    # by an error.
    wrong=$(awk '/^address=198\.18\.[45]\./ && !/outcome=Reachable / ||
                 /^address=198\.18\.[67]\./ && (!/outcome=NoReply / || !/requests=4 / || / error=/)' \
      "$work/probe")
    if [[ -n "$wrong" ]]; then
      echo "FAIL: $(wc -l <<<"$wrong") outcomes changed, as:"
      head -5 <<<"$wrong"
      failures=$((failures + 1))
    fi
    again=$(grep -c 'address=198.18.[45]\..*requests=[2-4] ' "$work/probe" || true)
    echo "answering hosts that needed more than one request: $again"
    rate=$(field rate "$(cat "$work/sender")")
    if ((${rate:-0} < 100000)); then
      echo "FAIL: the flood reached only ${rate:-0} errors a second"
      failures=$((failures + 1))
    fi
    ;;
  concurrent)
    addresses=(127.0.0.1 198.18.1.1 198.18.1.2 198.18.1.3)
    # Each host alone, in a process of its own, and all of them on many
    # threads in another: five processes at once, which share no socket, so
    # the silent host's wait is paid once.
    declare -A alone
    pids=()
    for address in "${addresses[@]}"; do
      in_client --public "$address" >"$work/alone-$address" &
      pids+=($!)
    done
    in_client --public '127.0.0.1*25' '198.18.1.1*25' 198.18.1.2 '198.18.1.3*25' >"$work/probe" &
    pids+=($!)
    for pid in "${pids[@]}"; do wait "$pid"; done
    for address in "${addresses[@]}"; do
      line=$(<"$work/alone-$address")
      alone[$address]="$(field outcome "$line") $(field ping "$line")"
    done
    lines=0
    while read -r line; do
      address=$(field address "$line")
      lines=$((lines + 1))
      if [[ "$(field outcome "$line") $(field ping "$line")" != "${alone[$address]}" ]]; then
        echo "FAIL: on many threads $line; alone ${alone[$address]}"
        failures=$((failures + 1))
      fi
    done <"$work/probe"
    if ((lines != 76)); then
      echo "FAIL: $lines checks reported, expected 76"
      failures=$((failures + 1))
    fi
    for address in "${addresses[@]}"; do echo "$address alone: ${alone[$address]}"; done
    ;;
  *)
    echo "unknown mode $mode"
    exit 2
    ;;
esac
((failures == 0)) && echo "passed"
exit $((failures != 0))
