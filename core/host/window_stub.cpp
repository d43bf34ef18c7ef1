// Built when SDL2 is not available: there is no window to open.
#include "hosts.h"

std::unique_ptr<Host> make_window_host(const Options&, const char*) { return nullptr; }
