#include "App/OnDemand/SharedLibrary.h"

#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>

namespace vek {
namespace {

[[noreturn]] void failLoading(const char* soname)
{
    const char* reason = ::dlerror();
    std::fprintf(stderr, "vekshell: cannot load %s: %s\n", soname, reason ? reason : "unknown error");
    // The status a shell gives a program it cannot start.
    std::_Exit(127);
}

}  // namespace

// Never closed: its functions stay callable until the program ends.
SharedLibrary::SharedLibrary(const char* soname) : soname_(soname), handle_(::dlopen(soname, RTLD_NOW | RTLD_LOCAL))
{
    if (!handle_) {
        failLoading(soname_);
    }
}

void* SharedLibrary::address(const char* name) const
{
    void* found = ::dlsym(handle_, name);
    if (!found) {
        failLoading(soname_);
    }
    return found;
}

}  // namespace vek
