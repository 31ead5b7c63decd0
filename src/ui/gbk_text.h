#pragma once

#include <QString>

#include <string>

namespace dovrane::ui {

// The core's texts are GBK bytes; the widgets' are QString.
QString fromGbk(const std::string& gbk);
std::string toGbk(const QString& text);

} // namespace dovrane::ui
