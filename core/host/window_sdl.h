// The window host's calls into SDL2, through a table of its functions that
// the host loads when a window is first wanted, not when the program starts:
// a headless or terminal run never maps SDL2 and the few dozen libraries it
// pulls in, which were most of the start-up time.
#pragma once

#include <SDL.h>

#include <cstddef>

// SDL_syswm.h brings in Xlib, whose names clash with the machine's own
// (window_x11.h): its one call is declared here by hand.
struct SDL_SysWMinfo;

#define VESPERA_SDL_CALLS(X) \
    X(CreateRenderer) \
    X(CreateTexture) \
    X(CreateWindow) \
    X(CreateWindowFrom) \
    X(DestroyRenderer) \
    X(DestroyTexture) \
    X(DestroyWindow) \
    X(EventState) \
    X(FlushEvents) \
    X(GetCurrentDisplayMode) \
    X(GetCurrentVideoDriver) \
    X(GetDisplayBounds) \
    X(GetDisplayUsableBounds) \
    X(GetError) \
    X(GetRendererOutputSize) \
    X(GetWindowDisplayIndex) \
    X(GetWindowFlags) \
    X(InitSubSystem) \
    X(LockTexture) \
    X(PollEvent) \
    X(PumpEvents) \
    X(Quit) \
    X(RaiseWindow) \
    X(RenderClear) \
    X(RenderCopy) \
    X(RenderPresent) \
    X(SetHint) \
    X(SetRenderDrawColor) \
    X(SetWindowTitle) \
    X(ShowCursor) \
    X(ShowWindow) \
    X(StopTextInput) \
    X(UnlockTexture) \
    X(WaitEventTimeout)

struct Sdl {
    void* library = nullptr;
#define VESPERA_SDL_POINTER(name) decltype(&SDL_##name) name = nullptr;
    VESPERA_SDL_CALLS(VESPERA_SDL_POINTER)
#undef VESPERA_SDL_POINTER
    SDL_bool(SDLCALL* GetWindowWMInfo)(SDL_Window* window, SDL_SysWMinfo* info) = nullptr;
};

// Loads SDL2 and every function of the table; false, with the reason in
// `why`, when it is not there. The library stays loaded for the rest of the
// process (the X libraries under it do not expect to be unloaded).
bool load_sdl(Sdl& sdl, char* why, size_t why_size);
