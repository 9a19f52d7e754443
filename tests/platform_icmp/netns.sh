#!/bin/sh
# Runs "$@" inside the network namespace this shell was started in (unshare -n), set up as:
#   lo up, unprivileged ICMP allowed (net.ipv4.ping_group_range "0 2147483647");
#   a neighbour namespace on a veth pair (10.77.0.2, fd77::2) routing 10.78.0.0/24 and
#   fd78::/64 to "unreachable", so it answers echoes sent there with ICMP destination unreachable
#   (10.78.0.11 and 10.78.0.12 are reached from sources of their own);
#   a local unreachable route for 10.79.0.0/24 (send fails with EHOSTUNREACH); no default route.
# Nothing outside the namespaces is touched.
set -e
ip link set lo up
sysctl -q -w net.ipv4.ping_group_range="0 2147483647"

unshare -n sleep 3600 &
router=$!
i=0
while [ "$(readlink /proc/$router/ns/net)" = "$(readlink /proc/self/ns/net)" ]; do
  i=$((i + 1))
  [ $i -lt 500 ] || { echo "netns.sh: router namespace did not appear" >&2; exit 1; }
  sleep 0.01
done
ip link add hgv0 type veth peer name hgv1 netns $router
nsenter -t $router -n sh -e -c '
  ip link set lo up
  ip link set hgv1 up
  ip addr add 10.77.0.2/24 dev hgv1
  ip -6 addr add fd77::2/64 dev hgv1 nodad
  sysctl -q -w net.ipv4.ip_forward=1 net.ipv6.conf.all.forwarding=1
  sysctl -q -w net.ipv4.icmp_ratelimit=0 net.ipv6.icmp.ratelimit=0
  ip route add unreachable 10.78.0.0/24
  ip -6 route add unreachable fd78::/64'
ip link set hgv0 up
ip addr add 10.77.0.1/24 dev hgv0
ip -6 addr add fd77::1/64 dev hgv0 nodad
ip route add 10.78.0.0/24 via 10.77.0.2
# The router's kernel answers a given source with at most 5 unreachables in a burst, then one a
# second (a global setting, not ours to change): each datagram/raw test case gets a source of its
# own, so one run of the tests stays well inside the burst.
ip addr add 10.77.0.11/24 dev hgv0
ip addr add 10.77.0.12/24 dev hgv0
ip route add 10.78.0.11 via 10.77.0.2 src 10.77.0.11
ip route add 10.78.0.12 via 10.77.0.2 src 10.77.0.12
ip -6 route add fd78::/64 via fd77::2
ip route add unreachable 10.79.0.0/24

# A veth pair's carrier and its IPv6 addresses come up later, when the kernel's link watch gets
# round to them; on a busy machine (the watch shares one lock with every namespace being made)
# that can take seconds. Until then echoes to the neighbour and beyond are lost.
ready() {
  ip -o link show hgv0 | grep -q "state UP" &&
    nsenter -t $router -n ip -o link show hgv1 | grep -q "state UP" &&
    [ -z "$(ip -6 addr show tentative)" ] &&
    [ -z "$(nsenter -t $router -n ip -6 addr show tentative)" ]
}
i=0
until ready; do
  i=$((i + 1))
  [ $i -lt 3000 ] || { echo "netns.sh: the veth pair did not come up" >&2; ip addr; exit 1; }
  sleep 0.01
done

set +e
"$@"
rc=$?
kill $router 2>/dev/null
exit $rc
