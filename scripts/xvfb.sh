# Sourced by the test and benchmark commands: unless DISPLAY is set, starts a
# virtual screen on a free display number, exports DISPLAY, and stops the
# screen when the calling script exits.
xvfb_pid=""
stop_xvfb() { if [ -n "$xvfb_pid" ]; then kill "$xvfb_pid" 2>/dev/null || true; fi; }
trap stop_xvfb EXIT
if [ -z "${DISPLAY:-}" ]; then
  for n in $(seq 90 130); do
    if [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ]; then continue; fi
    Xvfb ":$n" -screen 0 1600x1200x24 -nolisten tcp >/dev/null 2>&1 &
    xvfb_pid=$!
    for _ in $(seq 50); do
      kill -0 "$xvfb_pid" 2>/dev/null || break
      DISPLAY=":$n" xdpyinfo >/dev/null 2>&1 && break
      sleep 0.1
    done
    # ours only when the display's lock names our server (another one may have taken the number meanwhile)
    if kill -0 "$xvfb_pid" 2>/dev/null && [ "$(tr -d ' \n' 2>/dev/null < "/tmp/.X$n-lock")" = "$xvfb_pid" ]; then
      export DISPLAY=":$n"
      break
    fi
    stop_xvfb
    xvfb_pid=""
  done
  if [ -z "${DISPLAY:-}" ]; then echo "no free display for Xvfb" >&2; exit 1; fi
fi
