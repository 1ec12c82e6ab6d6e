// Runs a program on a kernel that answers every openat2(2) with an error, as an
// old kernel (ENOSYS) or a container's system call filter (EPERM) does:
//
//   without_openat2 ENOSYS|EPERM PROGRAM [ARGUMENTS...]
//
// The file library then resolves every path by its own walk, and the tests run
// under it show that the sandbox holds on that way alone.
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <fcntl.h>
#include <linux/openat2.h>

#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstring>

#if defined(__x86_64__)
constexpr unsigned architecture = AUDIT_ARCH_X86_64;
#elif defined(__aarch64__)
constexpr unsigned architecture = AUDIT_ARCH_AARCH64;
#else
#error "without_openat2: name this architecture's AUDIT_ARCH_ value"
#endif

constexpr int skipped = 77;

int main(int argc, char** argv)
{
    if (argc < 3 || (std::strcmp(argv[1], "ENOSYS") != 0 && std::strcmp(argv[1], "EPERM") != 0)) {
        std::fputs("usage: without_openat2 ENOSYS|EPERM PROGRAM [ARGUMENTS...]\n", stderr);
        return 2;
    }
    const unsigned answer = std::strcmp(argv[1], "ENOSYS") == 0 ? ENOSYS : EPERM;
    sock_filter program[] = {
        // Another architecture's numbers mean other calls: those are let through.
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, architecture, 0, 3),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_openat2, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | (answer & SECCOMP_RET_DATA)),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    const sock_fprog filter{static_cast<unsigned short>(sizeof program / sizeof program[0]), program};
    // A kernel or container that takes no filter cannot run the tests this way:
    // they are reported as skipped (77), not as passed.
    if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 || prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &filter) != 0) {
        std::perror("without_openat2: seccomp");
        return skipped;
    }
    // The program must not run as if the filter held when it does not.
    open_how how{};
    how.flags = O_PATH | O_CLOEXEC;
    const long opened = syscall(SYS_openat2, AT_FDCWD, "/", &how, sizeof how);
    if (opened >= 0 || errno != static_cast<int>(answer)) {
        std::fprintf(stderr, "without_openat2: openat2 still answers (%ld, %s)\n", opened, std::strerror(errno));
        return 2;
    }
    execv(argv[2], argv + 2);
    std::perror("without_openat2: exec");
    return 127;
}
