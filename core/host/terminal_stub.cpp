// Until the terminal host is built: no terminal output.
#include "hosts.h"

std::unique_ptr<Host> make_terminal_host(const Options&) { return nullptr; }
