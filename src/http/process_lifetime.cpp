#include "http/process_lifetime.h"

#include <openssl/crypto.h>

namespace dovrane {

void keepLibrariesUntilProcessEnd()
{
    // Only the first initialisation decides whether OpenSSL installs its
    // exit handler; the process ends without it and frees nothing anyway.
    OPENSSL_init_crypto(OPENSSL_INIT_NO_ATEXIT, nullptr);
}

} // namespace dovrane
