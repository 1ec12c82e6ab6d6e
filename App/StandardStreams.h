#pragma once

namespace vek {

// Opens /dev/null on each of standard input, output and error that is not
// open, so that no file the program opens later gets one of those numbers:
// a closed standard input would otherwise become a pipe the program reads
// from itself, and a closed standard error a file its messages write into.
// A standard input of /dev/null reads as an immediate end of input.
void openMissingStandardStreams() noexcept;

}  // namespace vek
