#pragma once

namespace vek {

// A shared library the program opens the first time it calls into it, so
// that a run which never does loads neither it nor its dependencies. One
// that cannot be opened, or lacks a function, ends the program with the
// dynamic linker's message, as a missing library at start would have.
class SharedLibrary {
public:
    explicit SharedLibrary(const char* soname);
    SharedLibrary(const SharedLibrary&) = delete;
    SharedLibrary& operator=(const SharedLibrary&) = delete;

    // The library's function `name`, which has the type `Function`.
    template <typename Function>
    [[nodiscard]] Function* function(const char* name) const
    {
        return reinterpret_cast<Function*>(address(name));
    }

private:
    [[nodiscard]] void* address(const char* name) const;

    const char* soname_;
    void* handle_;
};

}  // namespace vek
