/* A library preloaded into chengji-cli by the hostile test: the first time
 * the program reads (or maps) the file named by SHRINK_PATH, the file is
 * first cut SHRINK_BY bytes shorter, as if another program cut it while it
 * was being read. Only the first access cuts, so the program meets a file
 * whose size changed after it measured it. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

static int cut;

static void CutOnce(int fd) {
    const char* target = getenv("SHRINK_PATH");
    if (cut || fd < 0 || !target) return;
    char link[64], path[PATH_MAX];
    snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    const ssize_t n = readlink(link, path, sizeof path - 1);
    if (n <= 0) return;
    path[n] = '\0';
    struct stat st;
    if (strcmp(path, target) != 0 || fstat(fd, &st) != 0) return;
    const long long by = getenv("SHRINK_BY") ? atoll(getenv("SHRINK_BY")) : 1;
    cut = 1;
    /* by name: the program opened it read-only */
    if (truncate(path, st.st_size > by ? st.st_size - by : 0) != 0) perror("shrink_shim");
}

ssize_t read(int fd, void* buffer, size_t count) {
    static ssize_t (*real)(int, void*, size_t);
    if (!real) *(void**)&real = dlsym(RTLD_NEXT, "read");
    CutOnce(fd);
    return real(fd, buffer, count);
}

ssize_t pread64(int fd, void* buffer, size_t count, off_t at) {
    static ssize_t (*real)(int, void*, size_t, off_t);
    if (!real) *(void**)&real = dlsym(RTLD_NEXT, "pread64");
    CutOnce(fd);
    return real(fd, buffer, count, at);
}

ssize_t pread(int fd, void* buffer, size_t count, off_t at) { return pread64(fd, buffer, count, at); }

void* mmap(void* at, size_t length, int protection, int flags, int fd, off_t offset) {
    static void* (*real)(void*, size_t, int, int, int, off_t);
    if (!real) *(void**)&real = dlsym(RTLD_NEXT, "mmap");
    if (fd >= 0) CutOnce(fd);
    return real(at, length, protection, flags, fd, offset);
}
