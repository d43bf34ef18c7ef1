// The window host: the emulated screen in a desktop window, through SDL2.
//
// The machine writes its screen and palette as fast as it can; the window
// only looks at them now and then. A presentation turns the 64000 palette
// indices into colours through a 256-entry table built from the DAC at that
// moment (so a palette change shows at the next one), writes them into one
// streaming texture and scales that into the window. Presentations come at
// most once per display refresh and never wait for the vertical sync unless
// --vsync asks for it, so the frame loop runs at the machine's own speed and
// the speed report measures the machine, not the display.
//
// The conventions of a desktop program: the title shows the frames per
// second, once a second; the pointer is hidden in fullscreen; the Pause key
// stops the picture as it stopped the PC, until the next key. With
// --window-id the picture goes into somebody else's X window (a
// screensaver's), and the run ends when that window goes away.
#include "hosts.h"

#include <SDL.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "../clock.h"
#include "../machine.h"
#include "../options.h"
#include "../palette.h"
#include "window_keys.h"
#include "window_sdl.h"
#include "window_x11.h"

namespace {

bool env_is_set(const char* name) {
    const char* value = std::getenv(name);
    return value && *value;
}

bool driver_was_asked_for() { return env_is_set("SDL_VIDEODRIVER"); }


class WindowHost : public Host {
public:
    // Settings, fixed when the host is made.
    const char* title = "";
    int scale = 2;
    bool square_pixels = false;
    bool fullscreen = false;
    bool vsync = false;
    uint32_t foreign_window = 0;  // --window-id: the X window to draw into

    Sdl sdl;  // SDL2's functions, loaded when the host is made
    // SDL's state: video up, and the window with its renderer and texture
    // while the graphics screen is on (and, hidden, from start-up until then).
    bool video_up = false;
    SDL_Window* window = nullptr;
    SDL_Renderer* renderer = nullptr;
    SDL_Texture* texture = nullptr;

    int64_t present_period_ns = 1000000000 / 60;  // one display refresh
    int64_t last_present_ns = 0;
    int64_t present_cost_ns = 0;  // what a presentation takes, smoothed
    int64_t last_pump_ns = 0;
    bool redraw_due = false;  // the window was uncovered or resized
    bool quit_requested = false;
    bool pause_pressed = false;  // the Pause key came: hold the machine at the next key poll
    // The title's frames per second: frames shown since the count began.
    int64_t title_count_start_ns = 0;
    int32_t title_frames = 0;
    uint32_t colours[256] = {};  // the DAC as ARGB, rebuilt at each presentation

    ~WindowHost() override { stop(); }

    // Starts SDL's video. False, with the reason in `why`, when there is no
    // display to be had.
    bool start_video(char (&why)[256]) {
        if (video_up) return true;
        // Only the desktop's own drivers: SDL would otherwise go on from an
        // unreachable X display to the others, and end on one that shows
        // nothing.
        if (foreign_window) {
            sdl.SetHint(SDL_HINT_VIDEODRIVER, "x11");  // the window is an X window
        } else if (!driver_was_asked_for()) {
            const bool x11 = env_is_set("DISPLAY"), wayland = env_is_set("WAYLAND_DISPLAY");
            sdl.SetHint(SDL_HINT_VIDEODRIVER, x11 && wayland ? "x11,wayland" : x11 ? "x11" : "wayland");
        }
        if (sdl.InitSubSystem(SDL_INIT_VIDEO) != 0) {
            std::snprintf(why, sizeof why, "%s", sdl.GetError());
            return false;
        }
        video_up = true;
        // SDL falls back on drivers that draw where nobody can see it; those
        // count only when asked for by name.
        const char* driver = sdl.GetCurrentVideoDriver();
        if (!driver_was_asked_for() && driver &&
            (std::strcmp(driver, "offscreen") == 0 || std::strcmp(driver, "dummy") == 0)) {
            std::snprintf(why, sizeof why, "no display (only SDL's \"%s\" video driver)", driver);
            stop();
            return false;
        }
        return true;
    }

    // Starts SDL's video and makes the window, hidden. False, with the reason
    // in `why`, when there is no display or no window to be had.
    bool start(char (&why)[256]) {
        if (!start_video(why)) return false;
        if (window) return true;

        sdl.SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "nearest");
        if (foreign_window) {
            if (!take_foreign_window(why)) return false;
            return make_renderer(why);
        }
        int w = picture_width * scale, h = picture_height(square_pixels) * scale;
        Uint32 flags = SDL_WINDOW_HIDDEN | SDL_WINDOW_RESIZABLE;
        if (fullscreen) {
            flags |= SDL_WINDOW_FULLSCREEN_DESKTOP;
            // As big as the screen from the start, for the X servers where no
            // window manager is there to make it so.
            SDL_Rect bounds;
            if (sdl.GetDisplayBounds(0, &bounds) == 0) w = bounds.w, h = bounds.h;
        }
        window = sdl.CreateWindow(title, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, w, h, flags);
        if (!window) {
            std::snprintf(why, sizeof why, "%s", sdl.GetError());
            stop();
            return false;
        }
        return make_renderer(why);
    }

    // The renderer and the texture for the window, the refresh rate of its
    // display.
    bool make_renderer(char (&why)[256]) {
        renderer = sdl.CreateRenderer(window, -1, vsync ? SDL_RENDERER_PRESENTVSYNC : 0);
        if (renderer)
            texture = sdl.CreateTexture(renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING,
                                        screen_width, screen_height);
        if (!texture) {
            std::snprintf(why, sizeof why, "%s", sdl.GetError());  // before SDL_Quit clears it
            stop();
            return false;
        }
        sdl.StopTextInput();  // keys come as key presses; no input method in between

        SDL_DisplayMode mode;
        const int display = sdl.GetWindowDisplayIndex(window);
        if (display >= 0 && sdl.GetCurrentDisplayMode(display, &mode) == 0 && mode.refresh_rate > 0)
            present_period_ns = 1000000000 / mode.refresh_rate;
        return true;
    }

    // --window-id: SDL draws into the existing X window (window_x11.cpp).
    bool take_foreign_window(char (&why)[256]) {
        window = ::take_foreign_window(sdl, foreign_window, why, sizeof why);
        if (window) return true;
        stop();
        return false;
    }

    // Closes the window and SDL's video: the keyboard and the signals are the
    // terminal's again.
    void stop() {
        if (texture) sdl.DestroyTexture(texture);
        if (renderer) sdl.DestroyRenderer(renderer);
        if (window) sdl.DestroyWindow(window);
        texture = nullptr;
        renderer = nullptr;
        window = nullptr;
        if (video_up) sdl.Quit();
        video_up = false;
    }

    // Puts the screen on the window now.
    void draw(const Machine& m) {
        const int64_t start = monotonic_ns();
        last_present_ns = start;
        redraw_due = false;
        for (int i = 0; i < 256; ++i) {
            const uint8_t* c = m.dac.rgb[i];
            colours[i] = 0xFF000000u | uint32_t(widen_dac_component(c[0])) << 16 |
                         uint32_t(widen_dac_component(c[1])) << 8 | widen_dac_component(c[2]);
        }
        void* pixels;
        int pitch;
        if (sdl.LockTexture(texture, nullptr, &pixels, &pitch) != 0) return;
        for (int y = 0; y < screen_height; ++y) {
            uint32_t* row = reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(pixels) + size_t(pitch) * y);
            const uint8_t* source = m.screen + screen_width * y;
            for (int x = 0; x < screen_width; ++x) row[x] = colours[source[x]];
        }
        sdl.UnlockTexture(texture);

        int out_w = 0, out_h = 0;
        sdl.GetRendererOutputSize(renderer, &out_w, &out_h);
        const PictureRect p = fit_picture(out_w, out_h, square_pixels);
        const SDL_Rect target{p.x, p.y, p.w, p.h};
        sdl.SetRenderDrawColor(renderer, 0, 0, 0, 255);
        sdl.RenderClear(renderer);  // the borders
        sdl.RenderCopy(renderer, texture, nullptr, &target);
        sdl.RenderPresent(renderer);
        present_cost_ns = (3 * present_cost_ns + monotonic_ns() - start) / 4;
    }

    void request_quit(Machine& m) {
        if (quit_requested) return;
        quit_requested = true;
        key_buffer_push_quit(m);
    }

    // One event from SDL's queue. Key presses go into the keyboard buffer, the
    // window's close button (or an interrupt from the terminal) ends the
    // program as its exit key does. True for a key press that gave a key.
    bool handle_event(Machine& m, const SDL_Event& e, bool into_buffer) {
        switch (e.type) {
        case SDL_KEYDOWN: {  // repeats included, as the PC's typematic delivers them
            if (into_buffer && e.key.keysym.sym == SDLK_PAUSE && !(e.key.keysym.mod & KMOD_CTRL)) {
                pause_pressed = true;
                return false;
            }
            KeyPress key;
            if (!pc_key_for_sdl_key(e.key.keysym.sym, e.key.keysym.mod, key)) return false;
            if (into_buffer && !quit_requested) key_buffer_push(m, key);
            return true;
        }
        case SDL_QUIT:
            request_quit(m);
            return false;
        case SDL_WINDOWEVENT:
            if (e.window.event == SDL_WINDOWEVENT_CLOSE) request_quit(m);
            if (e.window.event == SDL_WINDOWEVENT_EXPOSED || e.window.event == SDL_WINDOWEVENT_SIZE_CHANGED)
                redraw_due = true;
            return false;
        case SDL_SYSWMEVENT:
            if (foreign_window && foreign_window_gone(&e)) request_quit(m);
            return false;
        default:
            return false;
        }
    }

    bool has_focus() const { return window && (sdl.GetWindowFlags(window) & SDL_WINDOW_INPUT_FOCUS); }

    // --- Host ---

    bool open(const Machine&) override {
        char why[256];
        if (!start(why)) return false;
        if (foreign_window) return true;  // shown by its owner
        if (fullscreen) sdl.ShowCursor(SDL_DISABLE);
        sdl.ShowWindow(window);
        sdl.RaiseWindow(window);
        return true;
    }

    // Once a second the title shows the frames per second of the last second.
    void count_frame_for_title(int64_t now_ns) {
        ++title_frames;
        if (title_count_start_ns == 0) title_count_start_ns = now_ns;
        const int64_t counted_ns = now_ns - title_count_start_ns;
        if (counted_ns < 1000000000) return;
        const long rate = long((int64_t(title_frames) * 1000000000 + counted_ns / 2) / counted_ns);
        char fps[32];
        std::snprintf(fps, sizeof fps, "%ld fps", rate);
        set_title_suffix(fps);
        title_frames = 0;
        title_count_start_ns = now_ns;
    }

    // "vespera4 - 24817 fps"
    void set_title_suffix(const char* suffix) {
        if (foreign_window) return;  // somebody else's window keeps its own title
        char text[160];
        std::snprintf(text, sizeof text, "%s - %s", title, suffix);
        sdl.SetWindowTitle(window, text);
    }

    void present(const Machine& m, bool now) override {
        if (!texture || (foreign_window && foreign_window_gone(nullptr))) return;
        const int64_t now_ns = monotonic_ns();
        if (!now) count_frame_for_title(now_ns);
        // With --vsync every frame is presented and the presentation waits
        // for the display; otherwise a frame is shown only when a refresh has
        // passed since the last one, and the others are skipped. Where a
        // presentation is dear (a display drawn in software, as under Xvfb,
        // takes milliseconds) they come less often, so that the window never
        // takes more than a thirtieth of the loop's time.
        const int64_t period = std::max(present_period_ns, 29 * present_cost_ns);
        if (!now && !vsync && !redraw_due && now_ns - last_present_ns < period) return;
        draw(m);
    }

    void pump_keys(Machine& m) override {
        if (!video_up) return;
        // Asking the display for events costs a few microseconds, a few per
        // cent of a fast frame: once a millisecond is soon enough for keys.
        const int64_t now = monotonic_ns();
        if (now - last_pump_ns < 1000000) return;
        last_pump_ns = now;
        SDL_Event e;
        while (!pause_pressed && sdl.PollEvent(&e)) handle_event(m, e, true);
        if (foreign_window && foreign_window_gone(nullptr)) request_quit(m);
        if (pause_pressed) hold(m);
    }

    // The Pause key stopped the PC inside its keyboard handler until the next
    // key, which went nowhere; the clock ran on, and so does it here (the
    // speed report counts the pause). The window is kept drawn meanwhile, and
    // closing it still ends the program.
    void hold(Machine& m) {
        pause_pressed = false;
        set_title_suffix("paused");
        draw(m);
        while (!quit_requested) {
            SDL_Event e;
            if (!sdl.WaitEventTimeout(&e, 250)) continue;
            if (e.type == SDL_KEYDOWN) {
                KeyPress key;
                if (!e.key.repeat &&
                    (e.key.keysym.sym == SDLK_PAUSE || pc_key_for_sdl_key(e.key.keysym.sym, e.key.keysym.mod, key)))
                    break;
                continue;
            }
            handle_event(m, e, false);
            if (redraw_due) draw(m);
        }
        sdl.SetWindowTitle(window, title);
        title_frames = 0;
        title_count_start_ns = 0;
    }

    void close() override { stop(); }

    bool can_wait_for_key() override {
        if (!window) return stdin_and_stdout_are_terminals();  // text mode: the terminal's key
        sdl.PumpEvents();  // brings the focus up to date
        return has_focus();
    }

    void wait_for_key(Machine& m) override {
        if (!window) {
            wait_for_terminal_key();
            return;
        }
        // Keys pressed before the prompt do not count.
        sdl.PumpEvents();
        sdl.FlushEvents(SDL_KEYDOWN, SDL_KEYUP);
        key_buffer_clear(m);
        while (!quit_requested) {
            SDL_Event e;
            if (!sdl.WaitEventTimeout(&e, 250)) continue;
            if (handle_event(m, e, false)) break;
            if (redraw_due) draw(m);
        }
    }
};

}  // namespace

std::unique_ptr<Host> make_window_host(const Options& options, const char* title) {
    // The window is tried only where a desktop is (or SDL_VIDEODRIVER names a
    // driver): without one SDL might take over the console's whole display.
    const bool asked = options.host == "window";
    if (!env_is_set("DISPLAY") && !env_is_set("WAYLAND_DISPLAY") && !driver_was_asked_for()) {
        if (asked) std::fprintf(stderr, "%s: cannot open a window: no display (DISPLAY is not set)\n", title);
        return nullptr;
    }

    std::unique_ptr<WindowHost> host(new WindowHost);
    char why[256] = "";
    if (!load_sdl(host->sdl, why, sizeof why)) {
        if (asked) std::fprintf(stderr, "%s: cannot open a window: %s\n", title, why);
        return nullptr;
    }
    host->title = title;
    host->foreign_window = options.window_id;
    host->square_pixels = options.square_pixels;
    host->fullscreen = options.fullscreen;
    host->vsync = options.vsync;
    host->scale = options.scale;
    if (host->scale == 0) {
        SDL_Rect desktop{0, 0, 0, 0};
        if (host->start_video(why)) host->sdl.GetDisplayUsableBounds(0, &desktop);
        host->scale = default_window_scale(desktop.w, desktop.h, options.square_pixels);
    } else {
        // A window larger than the desktop cannot be shown, and its pixels
        // would cost memory for nothing: the largest factor that fits.
        SDL_Rect desktop{0, 0, 0, 0};
        if (host->start_video(why) && host->sdl.GetDisplayUsableBounds(0, &desktop) == 0 && desktop.w > 0 &&
            desktop.h > 0) {
            const int largest = largest_window_scale(desktop.w, desktop.h, options.square_pixels);
            if (host->scale > largest) {
                std::fprintf(stderr, "%s: --scale %d is larger than the desktop (%d x %d): using %d\n", title,
                             host->scale, desktop.w, desktop.h, largest);
                host->scale = largest;
            }
        }
    }
    // Make the window now, hidden, so that a display that cannot give one
    // leaves the choice to the next host.
    if (!host->start(why)) {
        if (asked) {
            const char* display = std::getenv("DISPLAY");
            if (options.window_id)
                std::fprintf(stderr, "%s: --window-id: %s\n", title, why);
            else if (env_is_set("DISPLAY") && !driver_was_asked_for())
                std::fprintf(stderr, "%s: cannot open a window on display \"%s\": %s\n", title, display, why);
            else
                std::fprintf(stderr, "%s: cannot open a window: %s\n", title, why);
        }
        return nullptr;
    }
    return host;
}
