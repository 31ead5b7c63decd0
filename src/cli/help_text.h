#pragma once

#include <string>

namespace dovrane::cli {

// The help of one subcommand, or of the command line as a whole for an
// empty or unknown name (UTF-8).
std::string helpText(const std::string& command);

} // namespace dovrane::cli
