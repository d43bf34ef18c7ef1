// Built where there is no terminal to draw in (node, a web page).
#include "hosts.h"

std::unique_ptr<Host> make_terminal_host(const Options&, const char*) { return nullptr; }
