// The window host (SDL2): to be built.
#include "hosts.h"

std::unique_ptr<Host> make_window_host(const Options&, const char*) { return nullptr; }
