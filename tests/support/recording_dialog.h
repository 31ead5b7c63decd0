#pragma once

#include "commands/dialog_port.h"

#include <deque>
#include <string>
#include <vector>

namespace dovrane::test {

// A DialogPort that remembers its boxes and answers Yes/No boxes from a
// script (Yes when the script has run out).
class RecordingDialog final : public DialogPort {
public:
    void inform(const std::string& text) override { boxes.push_back(text); }
    bool ask(const std::string& text, const std::string& caption) override
    {
        boxes.push_back(caption + "?" + text);
        if (answers.empty())
            return true;
        const bool answer = answers.front();
        answers.pop_front();
        return answer;
    }
    void beep() override { ++beeps; }

    std::vector<std::string> boxes; // informs as their text, questions as caption "?" text
    std::deque<bool> answers;
    int beeps = 0;
};

} // namespace dovrane::test
