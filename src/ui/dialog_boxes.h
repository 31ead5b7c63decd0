#pragma once

#include "commands/dialog_port.h"

namespace dovrane::ui {

// A dialog's message boxes, through the program's one message-box wrapper.
class DialogBoxes final : public DialogPort {
public:
    void inform(const std::string& text) override;
    bool ask(const std::string& text, const std::string& caption) override;
    void beep() override;
};

} // namespace dovrane::ui
