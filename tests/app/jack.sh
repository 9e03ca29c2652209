# Sourced by the tests that play through JACK.

# start_jack_dummy LOG: starts a private JACK dummy server (48 kHz, periods of 512 samples) and
# sets jackd_pid; fails when the server does not answer within 10 s. The caller stops it.
start_jack_dummy() {
  export JACK_NO_AUDIO_RESERVATION=1
  forget_dead_jack_servers
  take_jack_server_name || return 1
  jackd --no-realtime -d dummy -r 48000 -p 512 > "$1" 2>&1 &
  jackd_pid=$!
  for _ in $(seq 1 100); do jack_lsp > /dev/null 2>&1 && return 0; sleep 0.1; done
  return 1
}

# stop_jack_dummy: stops the server and waits until it has gone (at most 10 s, then kills it), so
# that its name is free before the caller's exit lets go of the lock on it.
stop_jack_dummy() {
  [ -n "${jackd_pid:-}" ] || return 0
  kill "$jackd_pid" 2>/dev/null || return 0
  for _ in $(seq 1 100); do kill -0 "$jackd_pid" 2>/dev/null || return 0; sleep 0.1; done
  kill -9 "$jackd_pid" 2>/dev/null || true
}

# play_signal_into SIGNAL LOG IN_1 IN_2: plays a stereo file with jack-play into two input ports;
# sets player (the player's first output port) and player_pid; fails when it never joins JACK.
play_signal_into() {
  jack-play "$1" > "$2" 2>&1 &
  player_pid=$!
  player=""
  for _ in $(seq 1 50); do player=$(jack_lsp | grep -m1 -i "play.*:out_1" || true); [ -n "$player" ] && break; sleep 0.1; done
  [ -n "$player" ] || return 1
  jack_connect "$player" "$3"
  jack_connect "${player%_1}_2" "$4"
}

# start_standalone_on_jack APP PYTHON HERE LOG: starts the Standalone (under a display, with the
# window-manager atoms made so that its window can be asked to close) and sets app_pid; fails
# when it does not join JACK within 60 s.
start_standalone_on_jack() {
  "$2" "$3/close_window.py" --prepare-display
  "$1" > "$4" 2>&1 &
  app_pid=$!
  for _ in $(seq 1 600); do jack_lsp | grep -q "JUCEJack:out_2" && return 0; sleep 0.1; done
  return 1
}

# JACK's registry holds a handful of servers and frees the entry of one that died unstopped only
# when a server of the same name starts again, so killed test runs would fill it for good ("Too
# many servers already active"). The tests use a few fixed names, each held by a lock while its
# server runs (the lock's descriptor passes to jackd), so a dead server's entry is taken back.
take_jack_server_name() {
  local slot
  for slot in 0 1 2 3 4 5; do
    exec {jack_name_lock}> "${TMPDIR:-/tmp}/ormalin-jack-server-$slot.lock"
    if flock -n "$jack_name_lock"; then
      export JACK_DEFAULT_SERVER="ormalin-test-$slot"
      return 0
    fi
    exec {jack_name_lock}>&-
  done
  echo "every JACK server name the tests use is taken" >&2
  return 1
}

# With no JACK server of this user running, what the registry and the servers' semaphores still
# hold is left over from servers that died: remove it.
forget_dead_jack_servers() {
  pgrep -u "$(id -u)" -x 'jackd|jackdbus' > /dev/null && return 0
  rm -f /dev/shm/jack-shm-registry /dev/shm/jack-"$(id -u)"-* /dev/shm/jack_sem."$(id -u)"_ormalin-test-* \
        /dev/shm/jack_ormalin-test-* 2> /dev/null || true
}
