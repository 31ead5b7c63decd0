#pragma once

#include "program/app_context.h"

namespace dovrane::cli {

// `dovrane accounts add --qr`: shows a login QR code on the terminal, prints
// what the phone does, and stores the account the service confirms. The
// exit status: 0 stored, 1 refused, expired or not understood, 3 no
// connection, 130 Ctrl-C (nothing is stored unless the status is 0).
int addAccountByQr(const AppContextPtr& context);

} // namespace dovrane::cli
