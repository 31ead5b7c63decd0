#pragma once

#include <string>

namespace dovrane {

// The message boxes and beep a dialog's commands need, on the
// user-interface thread. Texts are GBK.
class DialogPort {
public:
    virtual ~DialogPort() = default;
    // A box with an OK button and the caption "信息：".
    virtual void inform(const std::string& text) = 0;
    // A box with Yes and No; true for Yes.
    virtual bool ask(const std::string& text, const std::string& caption) = 0;
    virtual void beep() = 0;
};

} // namespace dovrane
