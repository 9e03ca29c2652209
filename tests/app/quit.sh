# Sourced by the app tests that close a window and expect the program to end.

# wait_for_quit PID: waits up to 60 s (a busy machine may take its time; only a hang fails) and
# returns 1 when the program is still running, after printing every thread's stack and how many
# X events wait unread in Xlib's queue (when gdb is there), so that a hang seen once can be read.
wait_for_quit() {
  for _ in $(seq 1 600); do kill -0 "$1" 2>/dev/null || return 0; sleep 0.1; done
  if command -v gdb > /dev/null; then
    echo "== stacks of $1, still running 60 s after it was asked to close"
    timeout 60 gdb -p "$1" -batch -nx -ex "set pagination off" -ex "thread apply all bt" \
      -ex "print (int) XEventsQueued (juce::XWindowSystem::singletonHolder.instance->display, 0)" 2>&1 \
      | grep -E '^(Thread|#|\$)' || true
  fi
  return 1
}
