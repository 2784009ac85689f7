// The pseudo-terminal's own limit, for the whole-process figures: runs a command on a
// pseudo-terminal of a given size and reads its output as fast as the kernel delivers it, doing
// nothing with it. `pty_floor --cols 200 --rows 50 -- sh -c 'cat big.txt'`
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

int main(int argc, char** argv) {
    int cols = 200, rows = 50, i = 1;
    for (; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--cols") && i + 1 < argc) {
            cols = std::atoi(argv[++i]);
        } else if (!std::strcmp(argv[i], "--rows") && i + 1 < argc) {
            rows = std::atoi(argv[++i]);
        } else if (!std::strcmp(argv[i], "--")) {
            ++i;
            break;
        } else {
            break;
        }
    }
    if (i >= argc) {
        std::fprintf(stderr, "usage: pty_floor [--cols N] [--rows N] -- program [args…]\n");
        return 2;
    }
    winsize ws{};
    ws.ws_col = (unsigned short)cols;
    ws.ws_row = (unsigned short)rows;
    int master = -1;
    const pid_t pid = ::forkpty(&master, nullptr, nullptr, &ws);
    if (pid < 0) {
        std::perror("forkpty");
        return 1;
    }
    if (pid == 0) {
        ::execvp(argv[i], argv + i);
        _exit(127);
    }
    std::vector<char> buffer(65536);
    long long total = 0;
    for (;;) {
        const ssize_t n = ::read(master, buffer.data(), buffer.size());
        if (n > 0) {
            total += n;
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        break; // end of file, or EIO once the program closed the terminal
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    std::fprintf(stderr, "%lld bytes read\n", total);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
}
