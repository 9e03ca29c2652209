# Sourced by the Standalone's JACK tests. prepare_standalone_on_jack WORK MAKE_SETTINGS MODEL_FILE
# PYTHON SAVED_MODEL [ID=VALUE ...]: puts the model into the library as e2e.pt, writes settings that
# select JACK with the input unmuted and SAVED_MODEL as the saved state's model (empty: none) with
# the given parameter values, makes the test
# signal WORK/signal.wav and starts a private JACK dummy server, stopped when the script exits.
source "$(dirname "${BASH_SOURCE[0]}")/jack.sh"

prepare_standalone_on_jack() {
  local work="$1" make_settings="$2" model="$3" python="$4" saved_model="$5"
  mkdir -p "$work" "$HOME/.config/Halvo/Ormalin/models"
  cp "$model" "$HOME/.config/Halvo/Ormalin/models/e2e.pt"
  "$make_settings" "$HOME/.config/ormalin.settings" "$saved_model" "${@:6}"
  "$python" "$(dirname "${BASH_SOURCE[0]}")/jack_signal.py" make "$work/signal.wav"

  local started=0
  start_jack_dummy "$work/jackd.log" && started=1
  trap stop_jack_dummy EXIT
  [ "$started" = 1 ] || { echo "the JACK dummy server did not start"; cat "$work/jackd.log"; exit 1; }
}
