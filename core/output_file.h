// Output files (the trace, the captures).
//
// A regular file (or one not there yet) is written under a temporary name in
// its folder and renamed into place when complete, so that nothing
// half-written is ever left under the name asked for. The temporary file is
// made with an exclusive create of an unpredictable short name, so nobody
// can plant a link or a FIFO there, and it gets the mode a plain create
// gives (0666 less the umask).
//
// A target that exists and is not a regular file (a FIFO, /dev/null,
// /dev/stdout, a terminal) is written directly and never replaced, and "-"
// is standard output. A symbolic link is followed, as a shell's redirection
// follows it: the file it names is written and the link stays. A folder is
// refused, and so is a target already open as another output.
//
// Temporary files are removed on every way the program can end: the normal
// end, exit() (a lost X connection), and the signals that end it (SIGINT,
// SIGTERM, SIGHUP, SIGQUIT while their action is the default one; a host
// that handles these itself calls remove_temp_outputs_now from its handler).
#pragma once

#include <cstdio>
#include <string>
#include <sys/types.h>

struct OpenOutput;

struct OutputFile {
    std::string path;        // as given; "-" is standard output
    std::string final_path;  // the file written in the end: `path` with its links followed
    std::string temp_path;   // written here and renamed into place; empty when written directly
    FILE* file = nullptr;
    OpenOutput* entry = nullptr;  // this output in the list the signal handlers walk
};

// Opens the output before anything starts. False with a one-line reason in
// `error`: the folder does not exist or is not writable, the target is a
// folder or already another output, or the file cannot be created.
bool open_output(OutputFile& out, const std::string& path, std::string& error);

// Has a write to the output failed already? (The rest of the run is lost
// work: the caller ends it.)
inline bool output_failed(const OutputFile& out) { return out.file && std::ferror(out.file); }

// Flushes and closes, and renames the temporary file into place. False with
// the reason in `error` ("cannot write "PATH": No space left on device")
// when anything written was lost; the temporary file is then removed.
// True when the output is not open.
bool finish_output(OutputFile& out, std::string& error);

// Closes and removes the temporary file (a capture whose frame never came,
// a run that failed before its end).
void discard_output(OutputFile& out);

// The reason a write failed, in the form finish_output gives it, for the
// caller that sees a write fail first (errno as the write left it).
std::string output_error(const OutputFile& out, int error_number);

// Removes every temporary file still open. Async-signal-safe: for signal
// handlers, just before the signal's default action ends the program.
void remove_temp_outputs_now();

// Standard input, output and error that are closed when the program starts
// get /dev/null opened read-only in their place: no file opened later can
// take their number (and receive the report), and a write to a closed
// standard output still fails as it should.
void reserve_standard_descriptors();
