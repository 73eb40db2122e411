#!/usr/bin/env bash
# The speed-test engine over a real network path with injected delay, jitter and loss,
# next to fping over the same addresses. Needs root (namespaces, iptables, NFQUEUE); skips
# otherwise.
#
#   bench/netns_probe.sh [COUNT ...]     address counts to test (default: 10 200 1000)
#
# Two network namespaces joined by a veth pair: vtp-client runs the engine (bench_probe
# --addresses) and fping; vtp-nodes holds COUNT addresses 10.78.x.y on its loopback, an
# echo node on each (bench_probe --serve), and a firewall rule that hands every packet
# for them to our impairer on NFQUEUE (bench/impair/impair.cc), which holds each one for
# delay + uniform [0, jitter] and drops the loss share (this kernel has no netem). Address
# i gets delay 10 + (7 i mod 40) ms, jitter i mod 5 ms and loss 0, 0, 10 or 20 percent.
# Both tools are scored against that injected expectation: delay + jitter / 2 and the
# loss share.
#
# BENCH_PROBE=path uses a built bench_probe instead of building one in build-bench/.
set -euo pipefail

if [ "$(id -u)" -ne 0 ]; then
  echo "netns_probe: skipped: needs root (network namespaces, iptables and NFQUEUE)"
  exit 0
fi

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${root}/build-bench"
work="$(mktemp -d /tmp/vanto-netns-probe-XXXXXX)"
counts=("$@")
[ ${#counts[@]} -eq 0 ] && counts=(10 200 1000)
client=vtp-client
nodes=vtp-nodes
port=7100
pids=()

cleanup() {
  for pid in "${pids[@]}"; do kill "${pid}" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do wait "${pid}" 2>/dev/null || true; done
  ip netns del "${client}" 2>/dev/null || true
  ip netns del "${nodes}" 2>/dev/null || true
  rm -rf "${work}"
}
trap cleanup EXIT

echo "== packages (iptables, libnetfilter-queue-dev, fping)"
need=()
for p in iptables libnetfilter-queue-dev fping; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || need+=("$p")
done
if [ ${#need[@]} -gt 0 ]; then
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -q >/dev/null
  apt-get install -y -q --no-install-recommends "${need[@]}" >/dev/null
fi

echo "== build"
g++ -O2 -std=c++17 -Wall -Wextra -o "${work}/impair" "${root}/bench/impair/impair.cc" \
  -lnetfilter_queue -lnfnetlink
probe="${BENCH_PROBE:-}"
if [ -z "${probe}" ]; then
  cmake -S "${root}" -B "${build}" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DVANTO_BUILD_TESTS=OFF -DVANTO_BUILD_BENCH=ON >"${work}/configure.log" 2>&1 ||
    { cat "${work}/configure.log"; exit 1; }
  cmake --build "${build}" -j2 --target bench_probe >/dev/null
  probe="${build}/bench/bench_probe"
fi

echo "== namespaces"
ip netns del "${client}" 2>/dev/null || true
ip netns del "${nodes}" 2>/dev/null || true
ip netns add "${client}"
ip netns add "${nodes}"
ip link add vtp0 netns "${client}" type veth peer name vtp1 netns "${nodes}"
ip -n "${client}" addr add 10.77.0.1/24 dev vtp0
ip -n "${nodes}" addr add 10.77.0.2/24 dev vtp1
for ns in "${client}" "${nodes}"; do ip -n "${ns}" link set lo up; done
ip -n "${client}" link set vtp0 up
ip -n "${nodes}" link set vtp1 up
ip -n "${client}" route add 10.78.0.0/16 via 10.77.0.2
# Every packet for the node addresses goes to the impairer (no bypass: without it the
# path is cut rather than unimpaired). The iptables target, not nftables' own queue
# statement: this kernel has the former (through nft_compat) but not the latter.
ip netns exec "${nodes}" iptables -A INPUT -i vtp1 -d 10.78.0.0/16 -j NFQUEUE --queue-num 0

max=0
for c in "${counts[@]}"; do [ "$c" -gt "$max" ] && max=$c; done
all="${work}/all.txt"
python3 - "${max}" "${port}" >"${all}" <<'EOF'
import sys
count, port = int(sys.argv[1]), int(sys.argv[2])
loss = [0, 0, 10, 20]
i = 0
x = 1
while i < count:
    third, fourth = divmod(x, 254)
    x += 1
    ip = f"10.78.{third}.{fourth + 1}"
    print(ip, port, 10 + (7 * i) % 40, i % 5, loss[i % 4])
    i += 1
EOF
awk '{print "address add " $1 "/32 dev lo"}' "${all}" | ip -n "${nodes}" -batch -

# Real-time priority for the impairer and the nodes: on a busy machine their own
# scheduling delays would otherwise be most of what both tools measure past the truth.
rt=()
command -v chrt >/dev/null && chrt -f 10 true 2>/dev/null && rt=(chrt -f 10)
ip netns exec "${nodes}" "${rt[@]}" "${work}/impair" --queue 0 --profiles "${all}" --seed 7 \
  >"${work}/impair.log" 2>&1 &
pids+=($!)
ip netns exec "${nodes}" "${rt[@]}" "${probe}" --serve "${all}" >"${work}/serve.log" 2>&1 &
pids+=($!)
for _ in $(seq 50); do
  grep -q serving "${work}/serve.log" 2>/dev/null && grep -q queue "${work}/impair.log" && break
  sleep 0.1
done
cat "${work}/serve.log" "${work}/impair.log"

# fping's figures for the addresses of FILE: per host mean and loss, scored like the
# engine's (python prints one RESULT line).
score_fping() {
  python3 - "$1" "$2" "$3" <<'EOF'
import sys
truth_file, output_file, wall_ms = sys.argv[1], sys.argv[2], float(sys.argv[3])
truth = {}
for line in open(truth_file):
    ip, port, delay, jitter, loss = line.split()
    truth[ip] = (float(delay) + float(jitter) / 2, float(loss))
mae = loss_err = 0.0
n_mae = n_loss = 0
for line in open(output_file):
    if " : " not in line:
        continue
    ip, values = line.split(" : ", 1)
    ip = ip.strip()
    if ip not in truth:
        continue
    samples = values.split()
    got = [float(v) for v in samples if v != "-"]
    expected, loss = truth[ip]
    if got:
        mae += abs(sum(got) / len(got) - expected)
        n_mae += 1
    loss_err += abs(100.0 * (len(samples) - len(got)) / len(samples) - loss)
    n_loss += 1
print(f"RESULT fping addresses={n_loss} wall_ms={wall_ms:.1f} "
      f"mae_ms={mae / max(n_mae, 1):.3f} loss_err_pts={loss_err / max(n_loss, 1):.2f}")
EOF
}

field() { sed -n "s/.*[ ]$1=\([^ ]*\).*/\1/p" <<<"$2"; }

# The impairer's mean lateness over the phase just ended (it had printed $1 reports).
impair_late() {
  kill -USR1 "${pids[0]}"
  for _ in $(seq 50); do
    [ "$(grep -c 'since the last report' "${work}/impair.log")" -gt "$1" ] && break
    sleep 0.1
  done
  grep 'since the last report' "${work}/impair.log" | tail -n 1 |
    sed -n 's/.*late by \([^ ]*\) ms.*/\1/p'
}

summary=()
for count in "${counts[@]}"; do
  list="${work}/list-${count}.txt"
  head -n "${count}" "${all}" >"${list}"
  rounds=$(( 1700 / count )); [ "${rounds}" -lt 1 ] && rounds=1; [ "${rounds}" -gt 10 ] && rounds=10
  echo "== ${count} addresses (${rounds} probes each)"
  reports=$(grep -c 'since the last report' "${work}/impair.log" || true)
  engine=$(ip netns exec "${client}" "${probe}" --addresses "${list}" --runs 3 | grep '^RESULT')
  engine_late=$(impair_late "${reports}")
  echo "${engine} impair_late_ms=${engine_late}"
  # The same number of probes per address; -p 30 spaces one address's probes as a tick
  # does, -i 1 lets fping go as fast as it allows, -t must exceed the injected delay.
  cut -d' ' -f1 "${list}" >"${work}/hosts-${count}.txt"
  start=$(date +%s%N)
  ip netns exec "${client}" fping -q -C "${rounds}" -p 30 -i 1 -t 1000 \
    -f "${work}/hosts-${count}.txt" 2>"${work}/fping-${count}.txt" || true
  end=$(date +%s%N)
  fping_line=$(score_fping "${list}" "${work}/fping-${count}.txt" "$(( (end - start) / 1000000 ))")
  fping_late=$(impair_late "$((reports + 1))")
  echo "${fping_line} impair_late_ms=${fping_late}"
  summary+=("$(printf '%6s  %-7s %9s %10s %10s %10s %8s   %-7s %9s %10s %10s %8s' "${count}" engine \
    "$(field wall_ms "${engine}")" "$(field mae_ms "${engine}")" "$(field mae_precise_ms "${engine}")" \
    "$(field loss_err_pts "${engine}")" "${engine_late}" fping "$(field wall_ms "${fping_line}")" \
    "$(field mae_ms "${fping_line}")" "$(field loss_err_pts "${fping_line}")" "${fping_late}")")
done

kill "${pids[0]}" 2>/dev/null || true
wait "${pids[0]}" 2>/dev/null || true
grep -v 'since the last report' "${work}/impair.log" | tail -n 2

echo
echo "Speed test over veth with injected delay/jitter/loss (errors against the injected truth)"
printf '%6s  %-7s %9s %10s %10s %10s %8s   %-7s %9s %10s %10s %8s\n' count tool "wall ms" "MAE ms" \
  "exact MAE" "loss pts" "late ms" tool "wall ms" "MAE ms" "loss pts" "late ms"
for line in "${summary[@]}"; do echo "${line}"; done
echo "engine: mean of 3 runs; MAE of its reported avg_ms (whole ms) and of its untruncated mean"
echo "(exact MAE, the figure comparable with fping's 10 µs resolution); fping: one run with the same"
echo "probe count. late ms: the impairer's own mean lateness in that phase, which both tools"
echo "measure as delay on top of the injected one. Load average: $(cut -d' ' -f1-3 /proc/loadavg)."
