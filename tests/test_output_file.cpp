// Output files: where the bytes go for each kind of target, what is refused
// before anything starts, how a failed write is reported, and that no
// temporary file outlives the program however it ends.
#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstring>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "output_file.h"

namespace {

// A fresh folder of its own for each test.
struct Folder {
    std::string path;
    Folder() {
        std::string pattern = testing::TempDir() + "outputs.XXXXXX";
        path = mkdtemp(pattern.data());
    }
    ~Folder() { std::system(("rm -rf '" + path + "'").c_str()); }
    std::string operator/(const std::string& name) const { return path + "/" + name; }

    std::vector<std::string> names() const {  // hidden ones too
        std::vector<std::string> found;
        DIR* d = opendir(path.c_str());
        while (dirent* e = readdir(d))
            if (std::string(e->d_name) != "." && std::string(e->d_name) != "..") found.push_back(e->d_name);
        closedir(d);
        std::sort(found.begin(), found.end());
        return found;
    }
};

std::string contents(const std::string& path) {
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return "<none>";
    std::string s;
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) s.append(buffer, n);
    std::fclose(f);
    return s;
}

bool write_whole(const std::string& path, const std::string& text, std::string& error) {
    OutputFile out;
    if (!open_output(out, path, error)) return false;
    std::fputs(text.c_str(), out.file);
    return finish_output(out, error);
}

mode_t current_umask() {
    const mode_t mask = umask(0);
    umask(mask);
    return mask;
}

TEST(OutputFile, ANewFileIsWrittenUnderATemporaryNameAndRenamedWithThePlainMode) {
    Folder dir;
    const mode_t old_mask = umask(027);
    OutputFile out;
    std::string error;
    ASSERT_TRUE(open_output(out, dir / "trace.txt", error)) << error;
    // While open: only the temporary file, hidden, in the same folder, with
    // a random part of its name; nothing under the name asked for.
    const std::vector<std::string> during = dir.names();
    ASSERT_EQ(during.size(), 1u);
    EXPECT_EQ(during[0].substr(0, 13), ".vespera.tmp.");
    EXPECT_EQ(during[0].size(), 25u);
    OutputFile other;
    ASSERT_TRUE(open_output(other, dir / "other.txt", error)) << error;
    EXPECT_NE(out.temp_path, other.temp_path);
    discard_output(other);

    std::fputs("1 0000abcd\n", out.file);
    ASSERT_TRUE(finish_output(out, error)) << error;
    umask(old_mask);
    EXPECT_EQ(dir.names(), std::vector<std::string>{"trace.txt"});
    EXPECT_EQ(contents(dir / "trace.txt"), "1 0000abcd\n");
    struct stat st;
    ASSERT_EQ(stat((dir / "trace.txt").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);  // 0666 less the umask, as a plain create gives
    EXPECT_EQ(current_umask(), old_mask);
}

TEST(OutputFile, ALinkIsFollowedAndKept) {
    Folder dir;
    std::string error;
    // To a file that is there, and to one that is not there yet.
    ASSERT_TRUE(write_whole(dir / "old.txt", "old\n", error)) << error;
    ASSERT_EQ(symlink("old.txt", (dir / "to-old").c_str()), 0);
    ASSERT_EQ(symlink("new.txt", (dir / "to-new").c_str()), 0);
    ASSERT_TRUE(write_whole(dir / "to-old", "written\n", error)) << error;
    ASSERT_TRUE(write_whole(dir / "to-new", "made\n", error)) << error;
    EXPECT_EQ(contents(dir / "old.txt"), "written\n");
    EXPECT_EQ(contents(dir / "new.txt"), "made\n");
    struct stat st;
    ASSERT_EQ(lstat((dir / "to-old").c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    EXPECT_EQ(dir.names(), (std::vector<std::string>{"new.txt", "old.txt", "to-new", "to-old"}));
}

TEST(OutputFile, ATargetThatIsNotARegularFileIsWrittenDirectly) {
    Folder dir;
    std::string error;
    // A FIFO: a reader gets the bytes and the FIFO stays a FIFO.
    const std::string fifo = dir / "pipe";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const pid_t reader = fork();
    if (reader == 0) {
        const std::string got = contents(fifo);
        _exit(got == "through the pipe\n" ? 0 : 1);
    }
    ASSERT_TRUE(write_whole(fifo, "through the pipe\n", error)) << error;
    int status;
    waitpid(reader, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    struct stat st;
    ASSERT_EQ(lstat(fifo.c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
    EXPECT_EQ(dir.names(), std::vector<std::string>{"pipe"});

    // A device: /dev/null takes it and stays the device.
    OutputFile out;
    ASSERT_TRUE(open_output(out, "/dev/null", error)) << error;
    EXPECT_TRUE(out.temp_path.empty());
    std::fputs("nothing\n", out.file);
    EXPECT_TRUE(finish_output(out, error)) << error;
    ASSERT_EQ(stat("/dev/null", &st), 0);
    EXPECT_TRUE(S_ISCHR(st.st_mode));
}

TEST(OutputFile, StandardOutputByDashOrByName) {
    for (const char* name : {"-", "/dev/stdout", "/dev/fd/1", "/proc/self/fd/1"}) {
        Folder dir;
        // The test's own standard output goes to a file for the while.
        const int saved = dup(1);
        const int file = open((dir / "stdout").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(file, 1);
        close(file);
        std::fflush(stdout);
        std::string error;
        const bool written = write_whole(name, "to standard output\n", error);
        (void)!write(1, "after\n", 6);  // shares the position with the output
        dup2(saved, 1);
        close(saved);
        EXPECT_TRUE(written) << name << ": " << error;
        EXPECT_EQ(contents(dir / "stdout"), "to standard output\nafter\n") << name;
        EXPECT_EQ(dir.names(), std::vector<std::string>{"stdout"}) << name;
    }
}

TEST(OutputFile, RefusedBeforeAnythingIsWritten) {
    Folder dir;
    ASSERT_EQ(mkdir((dir / "sub").c_str(), 0700), 0);
    ASSERT_EQ(symlink("sub", (dir / "to-sub").c_str()), 0);
    const struct {
        std::string path;
        std::string error_ends;
    } cases[] = {
        {dir.path, ": Is a directory"},
        {dir / "to-sub", ": Is a directory"},
        {dir / "missing/x.txt", ": No such file or directory"},
        // Control bytes are shown, not sent to the terminal.
        {"bad\x1b[2Jname/x", "cannot write \"bad\\x1b[2Jname/x\": No such file or directory"},
    };
    for (const auto& c : cases) {
        OutputFile out;
        std::string error;
        EXPECT_FALSE(open_output(out, c.path, error)) << c.path;
        EXPECT_EQ(out.file, nullptr);
        ASSERT_GE(error.size(), c.error_ends.size()) << error;
        EXPECT_EQ(error.substr(error.size() - c.error_ends.size()), c.error_ends);
        EXPECT_EQ(error.substr(0, 14), "cannot write \"");
    }
    EXPECT_EQ(dir.names(), (std::vector<std::string>{"sub", "to-sub"}));
}

TEST(OutputFile, TheSameTargetTwiceIsRefused) {
    Folder dir;
    std::string error;
    ASSERT_TRUE(write_whole(dir / "there.txt", "x", error));
    ASSERT_EQ(symlink("there.txt", (dir / "link").c_str()), 0);
    ASSERT_EQ(mkdir((dir / "sub").c_str(), 0700), 0);
    const std::pair<std::string, std::string> same[] = {
        {dir / "new.txt", dir / "new.txt"},
        {dir / "new.txt", dir / "sub/../new.txt"},
        {dir / "there.txt", dir / "link"},
        {"-", "/dev/stdout"},
    };
    for (const auto& [first, second] : same) {
        OutputFile a, b;
        ASSERT_TRUE(open_output(a, first, error)) << error;
        EXPECT_FALSE(open_output(b, second, error)) << first << " and " << second;
        EXPECT_NE(error.find("is given as two outputs"), std::string::npos) << error;
        discard_output(a);
    }
    EXPECT_EQ(dir.names(), (std::vector<std::string>{"link", "sub", "there.txt"}));
}

TEST(OutputFile, ALongFileNameIsAccepted) {
    Folder dir;
    const std::string name(250, 'n');
    std::string error;
    ASSERT_TRUE(write_whole(dir / name, "long\n", error)) << error;
    EXPECT_EQ(dir.names(), std::vector<std::string>{name});
}

TEST(OutputFile, AFailedWriteIsNamedWithItsReason) {
    OutputFile out;
    std::string error;
    ASSERT_TRUE(open_output(out, "/dev/full", error)) << error;
    std::fputs("lost\n", out.file);
    EXPECT_FALSE(finish_output(out, error));
    EXPECT_EQ(error, "cannot write \"/dev/full\": No space left on device");
    EXPECT_EQ(out.file, nullptr);
}

TEST(OutputFile, DiscardLeavesNothing) {
    Folder dir;
    OutputFile out;
    std::string error;
    ASSERT_TRUE(open_output(out, dir / "capture.png", error)) << error;
    std::fputs("half", out.file);
    discard_output(out);
    EXPECT_TRUE(dir.names().empty());
    EXPECT_TRUE(finish_output(out, error));  // not open: nothing to do
}

// A child opens an output and ends by a signal or exit(); no temporary file
// is left, and the signal still ends it.
TEST(OutputFile, NoTemporaryFileOutlivesTheProgram) {
    const struct {
        int signal;  // 0: exit(3), as Xlib ends a program that lost its display
        bool ignored_before;
    } ends[] = {{SIGINT, false}, {SIGTERM, false}, {SIGHUP, false}, {SIGQUIT, false}, {0, false}, {SIGTERM, true}};
    for (const auto& end : ends) {
        Folder dir;
        const pid_t child = fork();
        if (child == 0) {
            if (end.ignored_before) signal(SIGINT, SIG_IGN);  // stays ignored
            OutputFile out;
            std::string error;
            if (!open_output(out, dir / "trace.txt", error)) _exit(10);
            std::fputs("partial\n", out.file);
            std::fflush(out.file);
            if (end.ignored_before) raise(SIGINT);
            if (end.signal == 0) std::exit(3);
            raise(end.signal);
            _exit(11);
        }
        int status;
        waitpid(child, &status, 0);
        if (end.signal == 0) {
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 3);
        } else {
            EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == end.signal) << strsignal(end.signal);
        }
        EXPECT_TRUE(dir.names().empty()) << (end.signal ? strsignal(end.signal) : "exit") << ": "
                                         << (dir.names().empty() ? "" : dir.names()[0]);
    }
    // Our handlers are gone once no temporary file is left.
    struct sigaction sa;
    sigaction(SIGTERM, nullptr, &sa);
    EXPECT_EQ(sa.sa_handler, SIG_DFL);
}

}  // namespace
