// The terminal host: to be built.
#include "hosts.h"

std::unique_ptr<Host> make_terminal_host(const Options&) { return nullptr; }
