# Sourced by the network scenes: namespace_pair CLIENT SERVER makes two
# network namespaces joined by a veth pair, the client's v0 at 198.18.0.1/24
# and the server's v1 at 198.18.0.2/24, both up with their loopbacks. The
# caller removes them.
namespace_pair() {
  local client=$1 server=$2
  ip netns add "$client"
  ip netns add "$server"
  ip -n "$client" link set lo up
  ip -n "$server" link set lo up
  ip -n "$client" link add v0 type veth peer name v1 netns "$server"
  ip -n "$client" addr add 198.18.0.1/24 dev v0
  ip -n "$server" addr add 198.18.0.2/24 dev v1
  ip -n "$client" link set v0 up
  ip -n "$server" link set v1 up
}

# arp_dead_link CLIENT DEAD links the client's vd0, 198.18.16.1/20, to a veth
# end in a third namespace DEAD that has no address: nothing answers ARP for
# the rest of 198.18.16.0/20, and requests wait in the neighbour queue until
# ARP gives up (about 3 s). The caller removes DEAD.
arp_dead_link() {
  local client=$1 dead=$2
  ip netns add "$dead"
  ip -n "$client" link add vd0 type veth peer name vd1 netns "$dead"
  ip -n "$client" addr add 198.18.16.1/20 dev vd0
  ip -n "$client" link set vd0 up
  ip -n "$dead" link set vd1 up
}

# arp_dead_hosts N prints N addresses of that link, from 198.18.16.2 on.
arp_dead_hosts() {
  local i
  for ((i = 2; i < $1 + 2; ++i)); do
    echo "198.18.$((16 + i / 256)).$((i % 256))"
  done
}
