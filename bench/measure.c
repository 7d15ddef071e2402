/* Runs a command and writes what it used to a report file: its peak resident size in KiB,
 * its user and system CPU time in microseconds, and its exit status, on one line. GNU time
 * prints CPU seconds to the hundredth, which rounds a process of a few milliseconds away;
 * and a process started from the benchmark's Python would count Python's own memory as its
 * peak (the kernel keeps the high-water mark of the memory a process replaced by exec). This
 * program is small and static, so the peak it passes on is its own few pages.
 *
 * Usage: measure REPORT COMMAND [ARGUMENT...]; exits with the command's status. */
#include <stdio.h>
#include <sys/resource.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

static long long Microseconds(struct timeval t) {
    return (long long)t.tv_sec * 1000000 + t.tv_usec;
}

int main(int argc, char** argv) {
    if (argc < 3) {
        fprintf(stderr, "usage: measure REPORT COMMAND [ARGUMENT...]\n");
        return 2;
    }
    const pid_t child = fork();
    if (child < 0) {
        perror("measure: fork");
        return 2;
    }
    if (child == 0) {
        execvp(argv[2], argv + 2);
        perror("measure: exec");
        _exit(127);
    }
    int status = 0;
    struct rusage usage;
    if (wait4(child, &status, 0, &usage) < 0) {
        perror("measure: wait4");
        return 2;
    }
    const int code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    FILE* report = fopen(argv[1], "w");
    if (report == NULL) {
        perror("measure: report");
        return 2;
    }
    fprintf(report, "%ld %lld %lld %d\n", usage.ru_maxrss, Microseconds(usage.ru_utime),
            Microseconds(usage.ru_stime), code);
    fclose(report);
    return code;
}
