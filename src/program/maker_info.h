#pragma once

#include <string>

namespace dovrane {

// The maker's texts and addresses, shown by the settings and about windows.
// Texts are GBK. (Functions rather than header constants: the windows'
// sources are compiled with another literal encoding than the core's.)
struct MakerInfo {
    std::string makerName;
    std::string makerSiteUrl;
    std::string makerContactText;
    std::string thanksPersonName;
    std::string thanksPersonUrl;
    std::string thanksGroupName;
    std::string thanksGroupUrl;
};

const MakerInfo& makerInfo();

} // namespace dovrane
