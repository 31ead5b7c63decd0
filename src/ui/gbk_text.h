#pragma once

#include <QString>

#include <string>

namespace dovrane::ui {

// The core's texts are GBK bytes; the widgets' are QString.
QString fromGbk(const std::string& gbk);
std::string toGbk(const QString& text);

// How an account is named in a list: its user name, marked when the key
// that protects its secrets is missing or another one.
QString accountLabel(const std::string& userName, bool locked);

} // namespace dovrane::ui
