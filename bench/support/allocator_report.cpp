// Preloaded (LD_PRELOAD) into a program whose memory a soak watches: the C
// library allocator's own figures (its arenas, what they hold free and in
// use) can only be read inside the process, and this reads them for a
// program that has no such reading of its own, an older build's as well.
//
// VORNASK_ALLOCATOR_REQUESTS names a pipe; every line written to it names a
// file, which gets the allocator's malloc_info report (written beside it and
// renamed into place once complete). Both variables are taken out of the
// environment at once, so the processes the program starts run without it.
#include <malloc.h>
#include <pthread.h>
#include <signal.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// Set before any constructor of this file's objects would run: a plain pointer.
const char* requests_path = nullptr;

void report_into(const std::string& path) {
    const std::string part = path + ".part";
    FILE* out = std::fopen(part.c_str(), "w");
    if (!out) return;
    malloc_info(0, out);
    std::fclose(out);
    std::rename(part.c_str(), path.c_str());
}

void* serve(void*) {
    for (;;) {
        // Blocks until the soak opens the pipe to write; reopened after each writer.
        const int fd = open(requests_path, O_RDONLY | O_CLOEXEC);
        if (fd < 0) return nullptr;
        std::string line;
        char c;
        while (read(fd, &c, 1) == 1) {
            if (c != '\n') {
                line += c;
                continue;
            }
            if (!line.empty()) report_into(line);
            line.clear();
        }
        close(fd);
    }
}

__attribute__((constructor)) void start_reporting() {
    const char* path = std::getenv("VORNASK_ALLOCATOR_REQUESTS");
    if (!path || !*path) return;
    requests_path = strdup(path);
    unsetenv("VORNASK_ALLOCATOR_REQUESTS");
    unsetenv("LD_PRELOAD");
    // The program's signals stay with the threads that expect them.
    sigset_t all, before;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &before);
    pthread_t thread;
    if (pthread_create(&thread, nullptr, serve, nullptr) == 0) pthread_detach(thread);
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
}

}  // namespace
