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
