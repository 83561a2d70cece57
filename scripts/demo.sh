#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The whole system on this machine, no hardware needed: a private mosquitto on
# a free loopback port, two simulated boards (with their windows of lamps, or
# headless without a display), a relay-mqtt bridge for each with a few channel
# names, and relay-web. It prints the page's address and the lines that drive
# the same boards from a shell, and stops everything on Ctrl+C or SIGTERM.
# The broker is the demo's own and keeps nothing on disk, so no retained topic
# outlives it, and nothing is published to any other broker.
#
#   scripts/demo.sh                   builds the four programs it starts into build/ (not
#                                     the tests), then starts them
#   scripts/demo.sh --programs DIR    starts the programs already built in DIR
# shellcheck disable=SC2317 # stop_all and listening run from a trap and wait_until
set -euo pipefail
cd "$(dirname "$0")/.."

programs=(relay-board-sim relay-mqtt relay-web relayctl)
bin=""
case "${1:-}" in
    "") ;;
    --programs)
        bin=${2:-}
        if [ -z "$bin" ] || [ $# -ne 2 ]; then
            echo "demo.sh: --programs needs a folder, for example --programs build" >&2
            exit 2
        fi
        ;;
    -h | --help)
        sed -n '3,13s/^# \{0,1\}//p' "$0"
        exit 0
        ;;
    *)
        echo "demo.sh: unexpected argument '$1' (try --help)" >&2
        exit 2
        ;;
esac

if [ -z "$bin" ]; then
    bin=build
    scripts/setup-debian.sh --demo
    [ -f build/build.ninja ] || cmake --preset dev >/dev/null
    cmake --build --preset dev -j "$(nproc)" --target "${programs[@]}"
fi
for program in "${programs[@]}"; do
    if [ ! -x "$bin/$program" ]; then
        echo "demo.sh: $bin/$program is missing: build it, or run scripts/demo.sh alone" >&2
        exit 1
    fi
done
if ! command -v mosquitto >/dev/null; then
    echo "demo.sh: mosquitto is not installed: run scripts/setup-debian.sh --demo" >&2
    exit 1
fi

folder=$(mktemp -d "${TMPDIR:-/tmp}/relay-demo.XXXXXX")
declare -A names=() # process id -> what it is, for the messages
pids=()             # in start order; stopped in reverse

start() { # start NAME LOG COMMAND...: runs COMMAND in the background
    local name=$1 log=$2
    shift 2
    "$@" >"$log" 2>&1 &
    pids+=($!)
    names[$!]=$name
}

stop_all() {
    # A second Ctrl+C does not cut the stop short: it is bounded anyway.
    trap '' INT TERM HUP
    local index pid
    # The page first, then the bridges (each publishes that its board is
    # offline), the boards, and the broker last.
    for ((index = ${#pids[@]} - 1; index >= 0; index--)); do
        pid=${pids[index]}
        kill -TERM "$pid" 2>/dev/null || continue
        for _ in {1..100}; do
            kill -0 "$pid" 2>/dev/null || break
            sleep 0.05
        done
        if kill -0 "$pid" 2>/dev/null; then
            echo "demo.sh: ${names[$pid]} did not stop within 5 s; killing it" >&2
            kill -KILL "$pid" 2>/dev/null || true
        fi
        wait "$pid" 2>/dev/null || true
    done
    rm -rf "$folder"
}
trap stop_all EXIT
trap 'exit 0' INT TERM HUP

fail() { # fail MESSAGE [LOG]: says what went wrong, with the end of the log
    echo "demo.sh: $1" >&2
    [ -n "${2:-}" ] && [ -s "$2" ] && tail -n 5 "$2" | sed 's/^/    /' >&2
    exit 1
}

running() { kill -0 "${pids[-1]}" 2>/dev/null; }

# wait_until SECONDS COMMAND...: true once COMMAND succeeds, false when the
# time is up or the last program started has ended.
wait_until() {
    local tries=$(($1 * 20))
    shift
    while ((tries-- > 0)); do
        "$@" 2>/dev/null && return 0
        running || return 1
        sleep 0.05
    done
    return 1
}

listening() { (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null; }

free_port() {
    python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'
}

# The broker. A port just handed out by the system is free in all likelihood;
# a clash shows as mosquitto ending, and another port is tried.
for attempt in 1 2 3 4 5; do
    broker_port=$(free_port)
    {
        echo "listener $broker_port 127.0.0.1"
        echo "allow_anonymous true"
        echo "persistence false"
        # Started as root, mosquitto would become the mosquitto user, who
        # cannot read this private folder.
        if [ "$(id -u)" -eq 0 ]; then echo "user root"; fi
    } >"$folder/mosquitto.conf"
    start mosquitto "$folder/mosquitto.log" mosquitto -c "$folder/mosquitto.conf"
    wait_until 10 listening "$broker_port" && break
    [ "$attempt" -eq 5 ] && fail "mosquitto did not start" "$folder/mosquitto.log"
    kill "${pids[-1]}" 2>/dev/null || true
    wait "${pids[-1]}" 2>/dev/null || true
    unset 'pids[-1]'
done
broker="mqtt://127.0.0.1:$broker_port"

# The boards: a window of lamps each on a desktop, a log line per frame without one.
sim_options=()
if [ -z "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then sim_options=(--headless); fi
boards=(hall garden)
for board in "${boards[@]}"; do
    start "board $board" "$folder/$board.log" \
        "$bin/relay-board-sim" "${sim_options[@]}" --link "$folder/$board"
    wait_until 10 test -L "$folder/$board" ||
        fail "the simulated board $board did not start" "$folder/$board.log"
done

# A bridge for each board, on the broker, with a few of its channels named.
# No Home Assistant discovery: the demo's boards stay out of any other system.
start_bridge() { # start_bridge BOARD N=NAME...
    local board=$1 arguments=()
    shift
    arguments=(--port "$folder/$board" --broker "$broker" --board-id "$board" --no-discovery)
    for name in "$@"; do
        arguments+=(--name "$name")
    done
    start "the bridge of $board" "$folder/bridge-$board.log" "$bin/relay-mqtt" "${arguments[@]}"
    wait_until 15 grep -q "connected to" "$folder/bridge-$board.log" ||
        fail "the bridge of board $board did not connect" "$folder/bridge-$board.log"
}
start_bridge hall "1=Lights" "2=Fan" "5=Pump"
start_bridge garden "1=Sprinkler" "2=Gate light" "3=Fountain"

start relay-web "$folder/relay-web.log" \
    "$bin/relay-web" --broker "$broker" --listen 127.0.0.1:0
wait_until 15 grep -q "serving " "$folder/relay-web.log" ||
    fail "relay-web did not start" "$folder/relay-web.log"
page=$(sed -n 's/.*serving \([^ ]*\/\).*/\1/p' "$folder/relay-web.log" | head -n 1)

cat <<EOF

Relay Panel demo: simulated boards hall and garden, each behind a relay-mqtt
bridge on a private broker ($broker), and relay-web.

  The page:   $page

  Over HTTP:  curl -X PUT -d ON ${page}api/boards/hall/relays/5
              curl -X PUT -d OFF ${page}api/boards/garden/relays
              curl ${page}api/boards
  Over MQTT:  mosquitto_pub -h 127.0.0.1 -p $broker_port -t relays/garden/1/set -m ON
              mosquitto_sub -h 127.0.0.1 -p $broker_port -t 'relays/#' -v
  relayctl:   $bin/relayctl --port $folder/hall on 3
              (a board answers one program at a time: while the bridge holds
              hall's line relayctl names it and sends nothing; scripts reach a
              bridged board over HTTP or MQTT as above)

Logs are in $folder/. Ctrl+C stops everything.
EOF

# Runs until a stop signal, or until one of the programs ends by itself.
set +e
wait -n "${pids[@]}"
status=$?
for pid in "${pids[@]}"; do
    if ! kill -0 "$pid" 2>/dev/null; then
        echo "demo.sh: ${names[$pid]} ended (status $status); stopping the rest" >&2
        break
    fi
done
exit 1
