// Output files (the trace, the captures): written under a temporary name in
// the target's folder and renamed into place when complete, so that nothing
// half-written is ever left under the name asked for.
#pragma once

#include <cstdio>
#include <string>

struct OutputFile {
    std::string path;       // where it ends up
    std::string temp_path;  // written here, renamed into place when complete
    FILE* file = nullptr;
};

// Opens the temporary file; false with a one-line reason in `error`.
bool open_output(OutputFile& out, const std::string& path, int index, std::string& error);

// Flushes, closes and renames into place; on failure the temporary file is
// removed and the failure named on stderr.
void finish_output(OutputFile& out);

// Closes and removes the temporary file (a capture whose frame never came).
void discard_output(OutputFile& out);
