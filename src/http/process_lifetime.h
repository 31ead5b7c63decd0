#pragma once

namespace dovrane {

// Detached threads (sign workers, requests, the account summary) may still
// run while the process exits, so the libraries they use must not tear
// themselves down at exit. OpenSSL would, from an exit handler, under a
// worker computing a digest. Call first thing in main, before any library
// is used.
void keepLibrariesUntilProcessEnd();

} // namespace dovrane
