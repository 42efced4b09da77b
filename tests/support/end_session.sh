# Sourced by the tests that start a window under xvfb-run in a session of its own (setsid):
# end_session PID ends that whole session, politely first, within about 5 s.
end_session() {
  local pid="$1"
  [[ -n "$pid" ]] || return 0
  kill -TERM -- "-$pid" 2>/dev/null || true
  for _ in $(seq 50); do kill -0 -- "-$pid" 2>/dev/null || break; sleep 0.1; done
  kill -KILL -- "-$pid" 2>/dev/null || true
}
