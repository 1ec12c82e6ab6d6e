# Turns a JavaScript file into a C++ source holding its bytes, so that the
# shell carries the bridge client without reading it at run time.
#   cmake -DINPUT=<file.js> -DOUTPUT=<file.cpp> -DSYMBOL=<name> -P EmbedScript.cmake
# The source defines vek::<SYMBOL>() returning the text as a std::string_view.
file(READ "${INPUT}" hex HEX)
string(LENGTH "${hex}" hexLength)
math(EXPR size "${hexLength} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
string(REGEX REPLACE "((0x[0-9a-f][0-9a-f],){16})" "\\1\n" bytes "${bytes}")
file(WRITE "${OUTPUT}.tmp"
"// Generated from ${INPUT}; do not edit.
#include <string_view>

namespace vek {
namespace {
const char bytes[] = {
${bytes}
0x00};
}  // namespace

std::string_view ${SYMBOL}()
{
    return std::string_view(bytes, ${size});
}

}  // namespace vek
")
file(COPY_FILE "${OUTPUT}.tmp" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.tmp")
