#!/usr/bin/env bash
# Builds the program and starts it against a fresh local test node, signed out, with its profiles
# in a fresh folder:
#   bash scripts/run.sh            the node and the first window
#   bash scripts/run.sh --second   one more window against the same node (its own fresh profiles)
# The node keeps running in the background until `bash scripts/run.sh --stop`.
set -euo pipefail
cd "$(dirname "$0")/.."

state="${TMPDIR:-/tmp}/tirna-run-$(id -u)"
mkdir -p "$state"
node_pid_file="$state/node.pid"
node_address_file="$state/node.address"

node_running() { [[ -f "$node_pid_file" ]] && kill -0 "$(cat "$node_pid_file")" 2>/dev/null; }

case "${1:-}" in
  --stop)
    if node_running; then kill "$(cat "$node_pid_file")"; fi
    rm -f "$node_pid_file" "$node_address_file"
    exit 0
    ;;
  --second)
    node_running || { echo "no test node runs: start the first window with bash scripts/run.sh" >&2; exit 1; }
    ;;
  "")
    if [[ "$(id -u)" == 0 ]]; then
      bash scripts/install-deps.sh
    elif sudo -n true 2>/dev/null; then
      sudo bash scripts/install-deps.sh
    else
      echo "not root: the Debian packages are taken as installed (scripts/install-deps.sh installs them)" >&2
    fi
    ;;
  *)
    echo "usage: bash scripts/run.sh [--second|--stop]" >&2
    exit 2
    ;;
esac

if [[ "${1:-}" != "--second" ]]; then
  cmake -S . -B build -G Ninja >/dev/null
  cmake --build build --target tirna tirna_testnode_program
  if ! node_running; then
    build/tools/testnode/tirna-testnode >"$node_address_file.tmp" 2>"$state/node.log" &
    echo $! >"$node_pid_file"
    for _ in $(seq 100); do
      [[ -s "$node_address_file.tmp" ]] && break
      sleep 0.1
    done
    mv "$node_address_file.tmp" "$node_address_file"
  fi
fi

profiles="$(mktemp -d "$state/profiles.XXXXXX")"
echo "node: $(head -n1 "$node_address_file"), profiles: $profiles"
TIRNA_NODE_ADDRESS="$(head -n1 "$node_address_file")" XDG_DATA_HOME="$profiles" exec build/client-gui/tirna
