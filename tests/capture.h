/* Console output of in-process calls: the board writes file descriptor 1
 * directly, so capture it there. */
#ifndef TESTS_CAPTURE_H
#define TESTS_CAPTURE_H

#include <cstdlib>
#include <string>
#include <unistd.h>

template <typename F> std::string capture_stdout(F fn)
{
    char path[] = "/tmp/emu_stdout_XXXXXX";
    int fd = mkstemp(path);
    if (fd < 0)
        abort();
    int saved = dup(1);
    dup2(fd, 1);
    fn();
    dup2(saved, 1);
    close(saved);
    std::string out;
    char buf[256];
    ssize_t n;
    lseek(fd, 0, SEEK_SET);
    while ((n = read(fd, buf, sizeof(buf))) > 0)
        out.append(buf, n);
    close(fd);
    unlink(path);
    return out;
}

#endif
