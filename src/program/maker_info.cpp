#include "program/maker_info.h"

namespace dovrane {

const MakerInfo& makerInfo()
{
    static const MakerInfo info{
        "ZOLTA",
        "https://dovrane.github.io/",
        "作者：ZOLTA  主页：dovrane.github.io  (点此查看关于)",
        "Qelvora",
        "https://dovrane.github.io/thanks/",
        "贴吧签到交流群",
        "https://dovrane.github.io/community/",
    };
    return info;
}

} // namespace dovrane
