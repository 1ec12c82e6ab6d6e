// A measuring aid, preloaded into a program run under valgrind, whose 3.19 answers
// openat2 with ENOSYS and so sends the file library's opener to its walk after the
// first call. With this, the opener's link-free opens (RESOLVE_NO_SYMLINKS from
// AT_FDCWD) become an openat with O_NOFOLLOW, which refuses a final link but not one
// further up: enough to count the instructions of the way a missing or plain name takes
// on a kernel with openat2. Every other call goes to the real syscall().
//
//   gcc -O2 -shared -fPIC bench/filesystem/openat2_for_valgrind.c -o /tmp/openat2_for_valgrind.so -ldl
//   LD_PRELOAD=/tmp/openat2_for_valgrind.so valgrind --tool=callgrind PROGRAM ...
// (bench/webview/instructions.py builds and preloads it by itself.)
#define _GNU_SOURCE
#include <dlfcn.h>
#include <fcntl.h>
#include <linux/openat2.h>
#include <stdarg.h>
#include <sys/syscall.h>
#include <unistd.h>

long syscall(long number, ...)
{
    va_list list;
    va_start(list, number);
    long arguments[6];
    for (int i = 0; i < 6; ++i) {
        arguments[i] = va_arg(list, long);
    }
    va_end(list);
    if (number == SYS_openat2) {
        const struct open_how* how = (const struct open_how*)arguments[2];
        if (how->resolve == RESOLVE_NO_SYMLINKS) {
            return openat((int)arguments[0], (const char*)arguments[1], (int)how->flags | O_NOFOLLOW, 0);
        }
    }
    static long (*real)(long, ...);
    if (real == NULL) {
        real = (long (*)(long, ...))dlsym(RTLD_NEXT, "syscall");
    }
    return real(number, arguments[0], arguments[1], arguments[2], arguments[3], arguments[4], arguments[5]);
}
