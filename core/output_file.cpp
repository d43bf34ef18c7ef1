#include "output_file.h"

#include <cerrno>
#include <cstring>
#include <unistd.h>

bool open_output(OutputFile& out, const std::string& path, int index, std::string& error) {
    out.path = path;
    out.temp_path = path + ".tmp." + std::to_string(getpid()) + "." + std::to_string(index);
    out.file = std::fopen(out.temp_path.c_str(), "wb");
    if (!out.file) {
        error = "cannot write \"" + path + "\": " + std::strerror(errno);
        return false;
    }
    return true;
}

void finish_output(OutputFile& out) {
    if (!out.file) return;
    const bool written = std::fflush(out.file) == 0 && !std::ferror(out.file);
    std::fclose(out.file);
    out.file = nullptr;
    if (!written || std::rename(out.temp_path.c_str(), out.path.c_str()) != 0) {
        std::remove(out.temp_path.c_str());
        std::fprintf(stderr, "cannot write \"%s\"\n", out.path.c_str());
    }
}

void discard_output(OutputFile& out) {
    if (!out.file) return;
    std::fclose(out.file);
    out.file = nullptr;
    std::remove(out.temp_path.c_str());
}
