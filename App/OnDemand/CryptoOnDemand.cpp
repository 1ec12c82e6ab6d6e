// The libcrypto functions base64 decoding and the download set-up call, for a
// program that should not load libcrypto before it first needs it: each opens
// the library on first use and calls its own function. Linked whole into the
// program, ahead of libcrypto, with --as-needed.
#include "App/OnDemand/SharedLibrary.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <cstdint>

namespace {

struct Crypto {
    vek::SharedLibrary library{VEKSHELL_CRYPTO_SONAME};
    decltype(&EVP_DecodeBlock) decodeBlock =
        library.function<int(unsigned char*, const unsigned char*, int)>("EVP_DecodeBlock");
    decltype(&OPENSSL_init_crypto) initCrypto =
        library.function<int(std::uint64_t, const OPENSSL_INIT_SETTINGS*)>("OPENSSL_init_crypto");
};

const Crypto& crypto()
{
    static const Crypto loaded;
    return loaded;
}

}  // namespace

extern "C" {

int EVP_DecodeBlock(unsigned char* to, const unsigned char* from, int length)
{
    return crypto().decodeBlock(to, from, length);
}

int OPENSSL_init_crypto(std::uint64_t options, const OPENSSL_INIT_SETTINGS* settings)
{
    return crypto().initCrypto(options, settings);
}

}  // extern "C"
