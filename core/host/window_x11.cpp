#include "window_x11.h"

#include <cstdio>

#if VESPERA_X11
#include <SDL_syswm.h>
#include <X11/Xlib.h>
#include <dlfcn.h>

namespace {

// Xlib reports an error through one process-wide handler without context,
// and SDL's own ends the process. The one window we do not own is noted
// here; a request on it after it has gone only marks it gone. From then on
// the run is ending, and the errors of SDL's tearing down what it made on
// that window (its graphics context, its shared image) are let pass too.
struct ForeignWindowWatch {
    unsigned long window = 0;
    volatile bool gone = false;
    int (*previous_handler)(Display*, XErrorEvent*) = nullptr;
};
ForeignWindowWatch watch;

int note_foreign_window_error(Display* display, XErrorEvent* e) {
    // BadWindow, BadDrawable, or an extension's own (GLXBadDrawable).
    if (watch.window != 0 && e->resourceid == watch.window) watch.gone = true;
    if (watch.gone) return 0;
    return watch.previous_handler ? watch.previous_handler(display, e) : 0;
}

// The four Xlib calls, from the libX11 that SDL's X11 driver has loaded by
// now: the programs do not link Xlib, so that a run without a window starts
// without it.
struct Xlib {
    decltype(&XSetErrorHandler) SetErrorHandler = nullptr;
    decltype(&XSync) Sync = nullptr;
    decltype(&XGetWindowAttributes) GetWindowAttributes = nullptr;
    decltype(&XSelectInput) SelectInput = nullptr;
};

bool load_xlib(Xlib& x) {
    void* library = dlopen("libX11.so.6", RTLD_NOW | RTLD_LOCAL);  // stays loaded, as SDL2 does
    if (!library) return false;
    x.SetErrorHandler = reinterpret_cast<decltype(x.SetErrorHandler)>(dlsym(library, "XSetErrorHandler"));
    x.Sync = reinterpret_cast<decltype(x.Sync)>(dlsym(library, "XSync"));
    x.GetWindowAttributes = reinterpret_cast<decltype(x.GetWindowAttributes)>(dlsym(library, "XGetWindowAttributes"));
    x.SelectInput = reinterpret_cast<decltype(x.SelectInput)>(dlsym(library, "XSelectInput"));
    return x.SetErrorHandler && x.Sync && x.GetWindowAttributes && x.SelectInput;
}

}  // namespace

SDL_Window* take_foreign_window(const Sdl& sdl, uint32_t id, char* why, size_t why_size) {
    Xlib x;
    if (!load_xlib(x)) {
        std::snprintf(why, why_size, "cannot load Xlib (libX11.so.6): %s", dlerror());
        return nullptr;
    }
    watch.window = id;
    watch.gone = false;
    int (*previous)(Display*, XErrorEvent*) = x.SetErrorHandler(note_foreign_window_error);
    if (previous != note_foreign_window_error) watch.previous_handler = previous;

    SDL_Window* window = sdl.CreateWindowFrom(reinterpret_cast<const void*>(uintptr_t(id)));
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (window && sdl.GetWindowWMInfo(window, &info) && info.subsystem == SDL_SYSWM_X11) {
        Display* display = info.info.x11.display;
        x.Sync(display, False);  // the errors of taking it, now
        XWindowAttributes attributes;
        if (!watch.gone && x.GetWindowAttributes(display, id, &attributes)) {
            // SDL asks for no events on a window it did not make.
            x.SelectInput(display, id, attributes.your_event_mask | StructureNotifyMask | ExposureMask);
            x.Sync(display, False);
        }
    }
    if (!window || watch.gone) {
        std::snprintf(why, why_size, "no X window 0x%lx on this display", static_cast<unsigned long>(id));
        if (window) sdl.DestroyWindow(window);
        return nullptr;
    }
    sdl.EventState(SDL_SYSWMEVENT, SDL_ENABLE);  // its DestroyNotify comes as one
    return window;
}

bool foreign_window_gone(const SDL_Event* e) {
    if (watch.gone) return true;
    if (!e || e->type != SDL_SYSWMEVENT || e->syswm.msg->subsystem != SDL_SYSWM_X11) return false;
    const XEvent& x = e->syswm.msg->msg.x11.event;
    if (x.type == DestroyNotify && x.xdestroywindow.window == watch.window) watch.gone = true;
    return watch.gone;
}

#else

SDL_Window* take_foreign_window(const Sdl&, uint32_t, char* why, size_t why_size) {
    std::snprintf(why, why_size, "this build draws into no X window (built without Xlib)");
    return nullptr;
}

bool foreign_window_gone(const SDL_Event*) { return false; }

#endif
