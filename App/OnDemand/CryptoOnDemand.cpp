// The libcrypto functions base64 coding calls, for a program that should not
// load libcrypto before it first codes base64: each opens the library on
// first use and calls its own function. Linked whole into the program, ahead
// of libcrypto, with --as-needed.
#include "App/OnDemand/SharedLibrary.h"

#include <openssl/evp.h>

namespace {

struct Crypto {
    vek::SharedLibrary library{VEKSHELL_CRYPTO_SONAME};
    decltype(&EVP_EncodeBlock) encodeBlock =
        library.function<int(unsigned char*, const unsigned char*, int)>("EVP_EncodeBlock");
    decltype(&EVP_DecodeBlock) decodeBlock =
        library.function<int(unsigned char*, const unsigned char*, int)>("EVP_DecodeBlock");
};

const Crypto& crypto()
{
    static const Crypto loaded;
    return loaded;
}

}  // namespace

extern "C" {

int EVP_EncodeBlock(unsigned char* to, const unsigned char* from, int length)
{
    return crypto().encodeBlock(to, from, length);
}

int EVP_DecodeBlock(unsigned char* to, const unsigned char* from, int length)
{
    return crypto().decodeBlock(to, from, length);
}

}  // extern "C"
