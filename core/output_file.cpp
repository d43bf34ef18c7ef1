#include "output_file.h"

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include "options.h"

// Every open output, for the collision check and for the signal handlers
// that remove the temporary files. Changed only with the signals blocked, so
// a handler never sees it half-linked.
struct OpenOutput {
    OpenOutput* next;
    char* temp_path;  // null when written directly
    // What the output writes to: an existing file's device and inode, or for
    // a file not there yet its folder's device and inode and its name.
    dev_t device;
    ino_t inode;
    std::string name;
};

namespace {

OpenOutput* volatile open_outputs;

constexpr int cleanup_signals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

void on_deadly_signal(int sig) {
    remove_temp_outputs_now();
    signal(sig, SIG_DFL);
    raise(sig);  // delivered as the handler returns: the default action
}

// Signals whose action is the default one get the handler while a temporary
// file exists; a signal that is ignored or handled by somebody else (SDL,
// the terminal host) is left to them.
void install_cleanup_handlers() {
    for (int sig : cleanup_signals) {
        struct sigaction old;
        if (sigaction(sig, nullptr, &old) != 0 || old.sa_handler != SIG_DFL) continue;
        struct sigaction sa{};
        sa.sa_handler = on_deadly_signal;
        sigemptyset(&sa.sa_mask);
        sigaction(sig, &sa, nullptr);
    }
}

void remove_cleanup_handlers() {
    for (int sig : cleanup_signals) {
        struct sigaction old;
        if (sigaction(sig, nullptr, &old) == 0 && old.sa_handler == on_deadly_signal) signal(sig, SIG_DFL);
    }
}

void at_exit() { remove_temp_outputs_now(); }

struct SignalsBlocked {
    sigset_t saved;
    SignalsBlocked() {
        sigset_t all;
        sigfillset(&all);
        sigprocmask(SIG_BLOCK, &all, &saved);
    }
    ~SignalsBlocked() { sigprocmask(SIG_SETMASK, &saved, nullptr); }
};

void link_output(OpenOutput* entry) {
    static bool exit_hook = false;
    if (!exit_hook) exit_hook = std::atexit(at_exit) == 0;
    SignalsBlocked blocked;
    entry->next = open_outputs;
    open_outputs = entry;
    if (entry->temp_path) install_cleanup_handlers();
}

void unlink_output(OpenOutput* entry) {
    bool temp_left = false;
    {
        SignalsBlocked blocked;
        OpenOutput* volatile* p = &open_outputs;
        while (*p && *p != entry) p = &(*p)->next;
        if (*p) *p = entry->next;
        for (OpenOutput* e = open_outputs; e; e = e->next) temp_left |= e->temp_path != nullptr;
        if (!temp_left) remove_cleanup_handlers();
    }
    std::free(entry->temp_path);
    delete entry;
}

std::string reason(const std::string& path, int error_number) {
    return "cannot write " + quoted_text(path) + ": " + std::strerror(error_number);
}

std::string folder_of(const std::string& path) {
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

// A descriptor of ours named as a file (/dev/stdout, /dev/fd/N,
// /proc/self/fd/N): its number, or -1. Written through a copy of the
// descriptor, so that it shares the position with whatever else writes there.
int named_descriptor(const std::string& path) {
    if (path == "-") return 1;
    char folder[PATH_MAX];
    if (!realpath(folder_of(path).c_str(), folder)) return -1;
    if (std::string(folder) != "/proc/" + std::to_string(getpid()) + "/fd") return -1;
    const size_t slash = path.rfind('/');
    const std::string name = path.substr(slash + 1);
    if (name.empty() || name.size() > 9 || name.find_first_not_of("0123456789") != std::string::npos) return -1;
    return std::atoi(name.c_str());
}

// The path with the links at its end followed, as open() would follow them
// (also to a file not there yet), up to a descriptor named as a file. A loop
// is left for open() to report.
std::string follow_links(std::string path) {
    for (int hops = 0; hops < 40; ++hops) {
        if (named_descriptor(path) >= 0) return path;
        struct stat st;
        if (lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return path;
        char target[PATH_MAX];
        const ssize_t n = readlink(path.c_str(), target, sizeof target);
        if (n <= 0 || size_t(n) >= sizeof target) return path;
        std::string next(target, size_t(n));
        if (next[0] != '/' && path.find('/') != std::string::npos) next = folder_of(path) + "/" + next;
        path = next;
    }
    return path;
}

// An exclusive create of an unpredictable name in `folder`, short enough for
// any file name the folder can hold.
int create_temp_file(const std::string& folder, std::string& temp_path) {
    static const char letters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    for (int attempt = 0; attempt < 100; ++attempt) {
        uint8_t random[12];
        if (getentropy(random, sizeof random) != 0) return -1;  // getrandom is missing from emscripten's libc
        std::string name = ".vespera.tmp.";
        for (uint8_t r : random) name += letters[r % 62];
        temp_path = folder + "/" + name;
        const int fd = open(temp_path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd >= 0 || errno != EEXIST) return fd;
    }
    return -1;
}

}  // namespace

bool open_output(OutputFile& out, const std::string& path, std::string& error) {
    out = OutputFile{};
    out.path = path;
    std::unique_ptr<OpenOutput> entry(new OpenOutput{});
    bool direct = true;  // written straight to the target, not renamed into place
    struct stat st;
    out.final_path = path == "-" ? path : follow_links(path);
    const int descriptor = named_descriptor(out.final_path);
    if (descriptor >= 0) {
        // Standard output or another descriptor, when it is open for writing.
        const int flags = fcntl(descriptor, F_GETFL);
        if (flags == -1 || (flags & O_ACCMODE) == O_RDONLY) {
            error = reason(path, EBADF);
            return false;
        }
        if (fstat(descriptor, &st) != 0) {
            error = reason(path, errno);
            return false;
        }
        entry->device = st.st_dev;
        entry->inode = st.st_ino;
    } else {
        if (stat(out.final_path.c_str(), &st) == 0) {
            if (S_ISDIR(st.st_mode)) {
                error = reason(path, EISDIR);
                return false;
            }
            // Replacing a file we may not write would go round its permissions.
            if (access(out.final_path.c_str(), W_OK) != 0) {
                error = reason(path, errno);
                return false;
            }
            entry->device = st.st_dev;
            entry->inode = st.st_ino;
            direct = !S_ISREG(st.st_mode);
        } else if (errno == ENOENT) {
            const size_t slash = out.final_path.rfind('/');
            entry->name = slash == std::string::npos ? out.final_path : out.final_path.substr(slash + 1);
            if (stat(folder_of(out.final_path).c_str(), &st) != 0) {
                error = reason(path, errno);
                return false;
            }
            entry->device = st.st_dev;
            entry->inode = st.st_ino;
            direct = false;
        } else {
            error = reason(path, errno);
            return false;
        }
    }

    for (OpenOutput* e = open_outputs; e; e = e->next)
        if (e->device == entry->device && e->inode == entry->inode && e->name == entry->name) {
            error = quoted_text(path) + " is given as two outputs";
            return false;
        }

    int fd;
    if (descriptor >= 0)
        fd = fcntl(descriptor, F_DUPFD_CLOEXEC, 3);
    else if (direct)
        fd = open(out.final_path.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);  // a FIFO waits for its reader here
    else
        fd = create_temp_file(folder_of(out.final_path), out.temp_path);
    if (fd < 0) {
        error = reason(path, errno);
        return false;
    }
    out.file = fdopen(fd, "wb");
    if (!out.file) {
        const int e = errno;
        close(fd);
        if (!out.temp_path.empty()) unlink(out.temp_path.c_str());
        error = reason(path, e);
        return false;
    }
    if (!direct) entry->temp_path = strdup(out.temp_path.c_str());
    out.entry = entry.release();
    link_output(out.entry);
    return true;
}

std::string output_error(const OutputFile& out, int error_number) { return reason(out.path, error_number); }

bool finish_output(OutputFile& out, std::string& error) {
    if (!out.file) return true;
    errno = 0;
    int failure = 0;
    if (std::fflush(out.file) != 0 || std::ferror(out.file)) failure = errno ? errno : EIO;
    if (std::fclose(out.file) != 0 && !failure) failure = errno ? errno : EIO;
    out.file = nullptr;
    if (!failure && !out.temp_path.empty() && std::rename(out.temp_path.c_str(), out.final_path.c_str()) != 0)
        failure = errno;
    if (failure) {
        if (!out.temp_path.empty()) unlink(out.temp_path.c_str());
        error = reason(out.path, failure);
    }
    unlink_output(out.entry);
    out.entry = nullptr;
    return !failure;
}

void discard_output(OutputFile& out) {
    if (!out.file) return;
    std::fclose(out.file);
    out.file = nullptr;
    if (!out.temp_path.empty()) unlink(out.temp_path.c_str());
    unlink_output(out.entry);
    out.entry = nullptr;
}

void remove_temp_outputs_now() {
    for (OpenOutput* e = open_outputs; e; e = e->next)
        if (e->temp_path) unlink(e->temp_path);
}

void reserve_standard_descriptors() {
    for (int fd = 0; fd <= 2; ++fd) {
        if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
        const int opened = open("/dev/null", O_RDONLY);
        if (opened >= 0 && opened != fd) {
            dup2(opened, fd);
            close(opened);
        }
    }
}
