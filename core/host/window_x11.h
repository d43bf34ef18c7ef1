// The window host's use of Xlib, kept apart: Xlib's headers define names
// (KeyPress, Status, ...) that the machine's own headers use.
#pragma once

#include <SDL.h>

#include "window_sdl.h"

#include <cstddef>
#include <cstdint>

// --window-id: lets SDL (through `sdl`) draw into the existing X window `id` (with SDL's
// video up on its X11 driver). Xlib is asked to pass on the window's
// destruction, and an error on it once it has gone only marks it gone
// instead of ending the process. Null, with the reason in `why`, when there
// is no such window or the build has no Xlib.
SDL_Window* take_foreign_window(const Sdl& sdl, uint32_t id, char* why, size_t why_size);

// True once the window taken has gone: its destruction came as `e` (an
// SDL_SYSWMEVENT), or a request on it failed. `e` may be null.
bool foreign_window_gone(const SDL_Event* e);
