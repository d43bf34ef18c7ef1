// Built where giflib is not at hand (the emscripten build: node and the page):
// --record is refused before the run starts, like an unwritable file.
#include "gif_record.h"

bool gif_record_open(GifRecording&, const char*, int, std::string& error) {
    error = "--record: this build cannot write GIF files (built without giflib)";
    return false;
}

void gif_record_start(GifRecording&, const Machine&) {}
void gif_record_frame(GifRecording&, const Machine&, int32_t) {}

bool gif_record_finish(GifRecording&, int32_t, std::string& error) {
    error = "no GIF recording in this build";
    return false;
}

void gif_record_discard(GifRecording&) {}
