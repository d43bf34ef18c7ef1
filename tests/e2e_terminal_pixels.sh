#!/usr/bin/env bash
# The terminal host showing real pixels, in real terminals on a virtual X
# display: Debian's xterm as a VT340 (sixel) and kitty (its graphics
# protocol, with Mesa's software GL), each 160 x 50 cells, vespera3 with the
# graphics chosen by asking the terminal. In each screenshot: the margins
# black, fire colours in a 4:3 picture, and the banner "-Emberglow-" legible:
# the picture sampled back to 320 x 200 holds the banner's exact glyphs in
# the banner's colour (taken from a headless run's capture). And SIGTERM in
# the middle of a picture gives the terminal back.
# Usage: e2e_terminal_pixels.sh BUILD_DIR. Exit 77 when Xvfb, xterm or a tool
# is missing; kitty is tried when installed. With E2E_PIXEL_SHOTS=DIR the
# screenshots are kept in DIR.
set -u
build=$(cd "${1:?usage: e2e_terminal_pixels.sh BUILD_DIR}" && pwd)
v3=$build/banner/vespera3
for tool in Xvfb xterm import convert python3 script; do
    command -v "$tool" >/dev/null || { echo "skipped: $tool is not installed"; exit 77; }
done
[ -x "$v3" ] || { echo "FAIL: no $v3"; exit 1; }

tmp=$(mktemp -d)
xvfb_pid=""
term_pid=""
cleanup() {
    [ -n "$term_pid" ] && kill "$term_pid" 2>/dev/null
    [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null
    [ -n "$xvfb_pid" ] && wait "$xvfb_pid" 2>/dev/null
    [ -n "${E2E_PIXEL_SHOTS:-}" ] && mkdir -p "$E2E_PIXEL_SHOTS" && cp "$tmp"/*.png "$E2E_PIXEL_SHOTS"/ 2>/dev/null
    rm -rf "$tmp"
}
trap cleanup EXIT
fail() {
    echo "FAIL: $*"
    for f in "$tmp"/*.log; do [ -s "$f" ] && { echo "--- $f"; head -c 2000 "$f" | cat -v; echo; }; done
    exit 1
}

. "$(dirname "$0")/xvfb_display.sh"
start_xvfb 1280x1024x24

# The banner's glyphs and colour: frame 2 of a headless run, before the fire
# has risen, holds the banner alone in its colour (palette index 128).
"$v3" --host headless --frames 3 --fps 30 --capture 2:"$tmp/banner.png" >/dev/null ||
    fail "no headless capture"
convert "$tmp/banner.png" -depth 8 "ppm:$tmp/banner.ppm" || fail "cannot convert the capture"

# check_shot NAME: the screenshot's picture (found by its fire) against the banner.
check_shot() {
    convert "$tmp/$1.png" -depth 8 "ppm:$tmp/$1.ppm" || fail "$1: cannot read the screenshot"
    python3 - "$tmp/$1.ppm" "$tmp/banner.ppm" <<'PY' || fail "$1: the picture is not right (above)"
import sys

def read_ppm(path):
    data = open(path, 'rb').read()
    fields, at = [], 0
    while len(fields) < 4:
        while data[at:at + 1].isspace(): at += 1
        start = at
        while not data[at:at + 1].isspace(): at += 1
        fields.append(data[start:at])
    w, h = int(fields[1]), int(fields[2])
    return w, h, data[at + 1:]

sw, sh, shot = read_ppm(sys.argv[1])
bw, bh, ban = read_ppm(sys.argv[2])
px = lambda img, w, x, y: tuple(img[3 * (y * w + x):3 * (y * w + x) + 3])

# The banner's colour is the colour of frame 2 with a line of 11 characters
# in it (a box of 88 x 8 with more than 100 of its pixels); its glyphs are
# its pixels in that box.
counts = {}
for y in range(bh):
    for x in range(bw):
        c = px(ban, bw, x, y)
        if c != (0, 0, 0): counts.setdefault(c, set()).add((x, y))
found = None
for colour, on in counts.items():
    if len(on) < 100: continue
    best = max(((sum((x + dx, y + dy) in on for dx in range(0, 88, 4) for dy in range(8)), x, y)
                for y in range(bh - 7) for x in range(0, bw - 87, 2)))
    _, bx0, by0 = best
    inside = [(x, y) for x, y in on if bx0 - 2 <= x < bx0 + 90 and by0 - 1 <= y < by0 + 9]
    if len(inside) < 100: continue
    x0, y0 = min(p[0] for p in inside), min(p[1] for p in inside)
    mw, mh = max(p[0] for p in inside) - x0 + 1, max(p[1] for p in inside) - y0 + 1
    if 80 <= mw <= 90 and 6 <= mh <= 8: found = colour, {(x - x0, y - y0) for x, y in inside}, mw, mh
if not found: sys.exit("the banner's glyphs were not found in the capture")
colour, mask, mw, mh = found
print(f"banner: {len(mask)} pixels of {colour} in {mw} x {mh}")

# Fire colours: bright oranges and yellows.
fire = sum(1 for i in range(0, len(shot), 3) if shot[i] > 200 and 60 < shot[i + 1] and shot[i + 2] < 120)
print(f"fire pixels: {fire}")
if fire < 5000: sys.exit("no fire colours on the screen")

# The picture: its bottom rows are fire across the whole width. Its
# outline: the fire's columns in the lowest rows with fire, 4:3 up from there.
def lit(x, y):  # a fire colour: red, orange or yellow, not the terminal's own greys and white
    r, g, b = px(shot, sw, x, y)
    return r > 60 and r - b > 40
bottom = max(y for y in range(sh) if any(lit(x, y) for x in range(0, sw, 2)))
band = range(bottom - 20, bottom + 1)
xs = [x for x in range(sw) if sum(lit(x, y) for y in band) > 5]
left, right = min(xs), max(xs) + 1
width = right - left
height = round(width * 3 / 4)
top = bottom + 1 - height
print(f"picture: {width} x {height} at ({left}, {top})")
if width < 640 or top < 0: sys.exit("the picture is smaller than 640 pixels across or not 4:3")

# Margins: black outside the picture (a few pixels of slack for the window border).
for (mx0, my0, mx1, my1) in [(0, bottom + 4, sw, min(sh, bottom + 30)), (right + 4, top, min(sw, right + 40), bottom)]:
    for y in range(my0, my1, 3):
        for x in range(mx0, mx1, 3):
            if x < sw and y < sh and sum(px(shot, sw, x, y)) > 30 and not (x > right + 30 or y > bottom + 25):
                sys.exit(f"the margin is not black at ({x}, {y}): {px(shot, sw, x, y)}")

# Back to 320 x 200, each pixel the middle of its span, and the banner
# looked for at every place: its glyphs in its colour, and around them
# mostly not (at half blocks' 2 pixel rows a cell, 8 rows of glyphs are lost).
near = lambda c: all(abs(c[i] - colour[i]) <= 6 for i in range(3))
small = [[near(px(shot, sw, left + (2 * i + 1) * width // 640, top + (2 * j + 1) * height // 400))
          for i in range(320)] for j in range(200)]
best = (0, 0, 0, 0)
for y in range(200 - mh + 1):
    row = small[y]
    for x in range(320 - mw + 1):
        if not any(row[x:x + mw]): continue
        hit = sum(small[y + dy][x + dx] for dx, dy in mask)
        if hit > best[0]:
            box = sum(small[y + dy][x + dx] for dy in range(mh) for dx in range(mw))
            best = (hit, box - hit, x, y)
hit, stray, bx, by = best
print(f"banner in the picture at ({bx}, {by}): {hit} of {len(mask)} glyph pixels, {stray} stray")
# Over fire of its own colour the banner's box has more of it: the glyphs
# must still stand out from the rest of the box.
off = mw * mh - len(mask)
if hit < 0.9 * len(mask) or stray > 0.35 * off: sys.exit("the banner is not legible")
PY
}

# run NAME COMMAND...: the terminal running vespera3 in 160 x 50 cells; a
# screenshot once the fire has risen. What the program wrote is kept by script.
run() {
    local name=$1
    shift
    "$@" -e script -q -c "$v3 --host terminal --fps 30 --frames 900" "$tmp/$name.typescript" \
        >"$tmp/$name.log" 2>&1 &
    term_pid=$!
    sleep 7
    kill -0 "$term_pid" 2>/dev/null || fail "$name: the terminal has gone"
    import -window root "$tmp/$name.png" || fail "$name: no screenshot"
    kill "$term_pid" 2>/dev/null
    wait "$term_pid" 2>/dev/null
    term_pid=""
}

# killed NAME COMMAND...: the terminal running vespera3 at full speed, killed
# by SIGTERM in the middle of its pictures; then a green bar is printed. The
# screenshot must show the bar (the cut picture's command was ended, the
# terminal given back) and no fire.
killed() {
    local name=$1
    shift
    cat >"$tmp/$name.sh" <<EOS
"$v3" --host terminal --fps 1000 &
pid=\$!
sleep 3
kill -TERM \$pid
wait \$pid
printf '\\033[42m%40s\\033[0m\\r\\n' ''
sleep 30
EOS
    "$@" -e bash "$tmp/$name.sh" >"$tmp/$name.log" 2>&1 &
    term_pid=$!
    sleep 6
    import -window root "$tmp/$name.png" || fail "$name: no screenshot"
    kill "$term_pid" 2>/dev/null
    wait "$term_pid" 2>/dev/null
    term_pid=""
    convert "$tmp/$name.png" -depth 8 "ppm:$tmp/$name.ppm" || fail "$name: cannot read the screenshot"
    python3 - "$tmp/$name.ppm" <<'PY' || fail "$name: the terminal was not given back after SIGTERM"
import sys
data = open(sys.argv[1], 'rb').read()
w, h = map(int, data.split()[1:3])
img = data[-w * h * 3:]
green = fire = 0
for i in range(0, len(img), 3):
    r, g, b = img[i], img[i + 1], img[i + 2]
    if g > 150 and r < 100 and b < 100: green += 1
    if r > 200 and 60 < g and b < 120: fire += 1
print(f"green bar pixels: {green}, fire pixels: {fire}")
if green < 500 or fire > 100: sys.exit(1)
PY
}

# 1. xterm as a VT340: it lists sixel in its attributes.
run xterm xterm -ti vt340 -geometry 160x50+0+0
grep -qa $'\eP0;1;0q' "$tmp/xterm.typescript" || fail "xterm: no sixel image was sent"
check_shot xterm
echo "xterm -ti vt340: sixel picture, banner legible"
killed xterm_killed xterm -ti vt340 -geometry 160x50+0+0
echo "xterm -ti vt340: given back after SIGTERM in the middle of the pictures"

# 2. xterm as it comes (no sixel): half blocks, the banner not asked to be legible.
run plain xterm -geometry 160x50+0+0
grep -qa $'\eP0;1;0q' "$tmp/plain.typescript" && fail "plain xterm: sixel sent to a terminal without it"
grep -qa $'\xe2\x96\x80' "$tmp/plain.typescript" || fail "plain xterm: no half blocks"
echo "xterm (VT420): half blocks"

# 3. kitty, when installed and it starts on this display.
if command -v kitty >/dev/null; then
    run kitty env LIBGL_ALWAYS_SOFTWARE=1 kitty --config NONE -o remember_window_size=no \
        -o initial_window_width=160c -o initial_window_height=50c -o font_size=8 -o placement_strategy=top-left
    if grep -qa $'\e_Ga=T' "$tmp/kitty.typescript"; then
        check_shot kitty
        echo "kitty: graphics protocol picture, banner legible"
        killed kitty_killed env LIBGL_ALWAYS_SOFTWARE=1 kitty --config NONE -o remember_window_size=no \
            -o initial_window_width=160c -o initial_window_height=50c -o font_size=8
        echo "kitty: given back after SIGTERM in the middle of the pictures"
    elif [ -s "$tmp/kitty.typescript" ]; then
        fail "kitty: no graphics sent"
    else
        echo "kitty did not start here: not tried"
    fi
fi
echo "PASS"
