# Sourced by the end-to-end scripts that need an X display of their own.
#   start_xvfb WxHxD   starts Xvfb on a free display number (Xvfb picks it and
#                      tells it on fd 3), exports DISPLAY and sets xvfb_pid.
# Needs $tmp (a scratch folder) and a fail function; the caller's cleanup
# kills $xvfb_pid.
start_xvfb() {
    Xvfb -displayfd 3 -screen 0 "$1" -nolisten tcp 3>"$tmp/display" 2>"$tmp/xvfb.log" &
    xvfb_pid=$!
    for _ in $(seq 100); do
        [ -s "$tmp/display" ] && break
        kill -0 "$xvfb_pid" 2>/dev/null || fail "Xvfb did not start"
        sleep 0.1
    done
    [ -s "$tmp/display" ] || fail "Xvfb gave no display number"
    export DISPLAY=:$(head -1 "$tmp/display")
    unset WAYLAND_DISPLAY SDL_VIDEODRIVER
}
