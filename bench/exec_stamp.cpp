// Writes "lumen-mark <seconds.microseconds since the epoch> exec LABEL" to standard error, the
// window's own mark format (startup/src/startup_marks.hpp), and then becomes the program: the mark
// is the moment just before the exec, for bench/timeline.sh.
//   lumen_exec_stamp LABEL PROGRAM [ARGUMENTS...]
// Built a second time with LUMEN_STAMP_TARGET (the window built with marks) and LUMEN_STAMP_LABEL,
// it takes no label or program: that copy stands in for the window where lumen-progress runs it
// with no arguments (--window). There, with LUMEN_TIMELINE_STRACE set to a file name, it runs the
// window under strace -f -ttt writing to that file instead (the window's execve in the log is then
// its exec, and no mark is written).
// Linked statically and using only the C library, so that as little as possible happens between
// the program's own exec and its mark: its time is counted in the phase before.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <unistd.h>

namespace {

void stamp(const char* label) {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    std::fprintf(stderr, "lumen-mark %lld.%06ld exec %s\n", static_cast<long long>(now.tv_sec), now.tv_nsec / 1000,
                 label);
    std::fflush(stderr);
}

int failed(const char* program) {
    std::fprintf(stderr, "lumen_exec_stamp: cannot run %s: %s\n", program, std::strerror(errno));
    return 127;
}

}  // namespace

int main(int argc, char** argv) {
#ifdef LUMEN_STAMP_TARGET
    (void)argc;
    (void)argv;
    static char target[] = LUMEN_STAMP_TARGET;
    if (const char* log = std::getenv("LUMEN_TIMELINE_STRACE"); log != nullptr && *log != '\0') {
        static char strace[] = "strace";
        static char follow[] = "-f";
        static char times[] = "-ttt";
        static char quiet[] = "-qq";
        static char output[] = "-o";
        static char filter[] = "-e";
        static char calls[] = "trace=execve,openat,mmap,connect,socket,close,poll,ppoll,recvmsg,recvfrom,read,readv,"
                              "writev,sendmsg";
        static char end[] = "--";
        char* args[] = {strace, follow, times, quiet, output, const_cast<char*>(log), filter, calls, end, target, nullptr};
        execvp(strace, args);
        return failed(strace);
    }
    char* args[] = {target, nullptr};
    stamp(LUMEN_STAMP_LABEL);
    execv(target, args);
    return failed(target);
#else
    if (argc < 3) {
        std::fprintf(stderr, "usage: lumen_exec_stamp LABEL PROGRAM [ARGUMENTS...]\n");
        return 2;
    }
    stamp(argv[1]);
    execvp(argv[2], argv + 2);
    return failed(argv[2]);
#endif
}
