/*
 * Opens SDL2 at run time and fills the caller's table by symbol name, so these calls need SDL's
 * headers but no link to the library.
 */
#include "window_sdl.h"

#include <dlfcn.h>

#include <cstdio>
#include <initializer_list>

bool load_sdl(Sdl& sdl, char* why, size_t why_size) {
    if (sdl.library) return true;
    // The first name that opens wins; RTLD_LOCAL keeps SDL's symbols out of later libraries'
    // lookups.
    for (const char* name : {"libSDL2-2.0.so.0", "libSDL2-2.0.0.dylib", "libSDL2.so"})
        if ((sdl.library = dlopen(name, RTLD_NOW | RTLD_LOCAL))) break;
    if (!sdl.library) {
        std::snprintf(why, why_size, "cannot load SDL2: %s", dlerror());
        return false;
    }
// For CreateWindow this looks up "SDL_CreateWindow"; its return leaves load_sdl itself at the
// first missing function.
#define VESPERA_SDL_LOOKUP(name)                                                             \
    sdl.name = reinterpret_cast<decltype(sdl.name)>(dlsym(sdl.library, "SDL_" #name));    \
    if (!sdl.name) {                                                                        \
        std::snprintf(why, why_size, "SDL2 has no SDL_" #name);                            \
        return false;                                                                       \
    }
    VESPERA_SDL_CALLS(VESPERA_SDL_LOOKUP)
    VESPERA_SDL_LOOKUP(GetWindowWMInfo)
#undef VESPERA_SDL_LOOKUP
    return true;
}
