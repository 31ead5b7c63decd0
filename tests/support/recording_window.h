#pragma once

#include "present/run_texts.h"
#include "present/window_presenter.h"

#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace dovrane::test {

// A WindowView that records what the window presenter draws, from any
// thread. Message boxes (the run summary too) return at once unless a test
// installs an answerer.
class RecordingWindow final : public WindowView {
public:
    struct Message {
        std::string text;
        std::string caption;
        MessageIcon icon;
    };

    void setStatusPart(int part, const std::string& text) override
    {
        std::lock_guard lock(mutex_);
        if (part >= 0 && part < 3)
            statusParts_[part] = text;
        events_.push_back("status" + std::to_string(part) + ":" + text);
    }
    void setProgressMaximum(int maximum) override
    {
        std::lock_guard lock(mutex_);
        progressMaximum_ = maximum;
        events_.push_back("progressMax:" + std::to_string(maximum));
    }
    void setProgressPosition(int position) override
    {
        std::lock_guard lock(mutex_);
        progressPosition_ = position;
    }
    int progressPosition() const
    {
        std::lock_guard lock(mutex_);
        return progressPosition_;
    }
    void setProgressLabel(int label, const std::string& text) override
    {
        std::lock_guard lock(mutex_);
        if (label >= 1 && label <= 3)
            labels_[label - 1] = text;
    }
    void setAccountList(const std::vector<std::string>& userNames) override
    {
        std::lock_guard lock(mutex_);
        accountList_ = userNames;
        events_.push_back("accountList");
    }
    void slideCanvas(SlideDirection direction) override
    {
        std::lock_guard lock(mutex_);
        slides_.push_back(direction);
        events_.push_back("slide" + std::to_string(static_cast<int>(direction)));
    }
    void beep() override
    {
        std::lock_guard lock(mutex_);
        ++beeps_;
        events_.push_back("beep");
    }
    void showMessage(const std::string& text, const std::string& caption, MessageIcon icon) override
    {
        std::function<void(const Message&)> answer;
        {
            std::lock_guard lock(mutex_);
            messages_.push_back({text, caption, icon});
            events_.push_back("message:" + text);
            answer = answerer_;
        }
        if (answer)
            answer({text, caption, icon});
    }
    // Recorded as the box the window shows for it (caption and icon) and as
    // the event "summary".
    void showRunSummary(const std::string& text) override
    {
        {
            std::lock_guard lock(mutex_);
            events_.push_back("summary");
        }
        showMessage(text, runSummaryCaption, MessageIcon::information);
    }

    void showNotice(const std::string& text) override
    {
        std::lock_guard lock(mutex_);
        notices_.push_back(text);
        // Where the window shows it: over the status bar's first part.
        statusParts_[0] = text;
        events_.push_back("notice:" + text);
    }
    void announceNewVersion(const UpdateNotice& notice) override
    {
        std::lock_guard lock(mutex_);
        events_.push_back("newVersion:" + notice.version + " " + notice.pageUrl);
    }
    std::vector<std::string> notices() const
    {
        std::lock_guard lock(mutex_);
        return notices_;
    }

    // Runs inside showMessage, on the caller's thread, before it returns.
    void setMessageAnswerer(std::function<void(const Message&)> answerer)
    {
        std::lock_guard lock(mutex_);
        answerer_ = std::move(answerer);
    }

    std::string statusPart(int part) const
    {
        std::lock_guard lock(mutex_);
        return statusParts_[part];
    }
    std::string label(int label) const
    {
        std::lock_guard lock(mutex_);
        return labels_[label - 1];
    }
    int progressMaximum() const
    {
        std::lock_guard lock(mutex_);
        return progressMaximum_;
    }
    int recordedProgressPosition() const
    {
        std::lock_guard lock(mutex_);
        return progressPosition_;
    }
    std::vector<std::string> accountList() const
    {
        std::lock_guard lock(mutex_);
        return accountList_;
    }
    std::vector<SlideDirection> slides() const
    {
        std::lock_guard lock(mutex_);
        return slides_;
    }
    std::vector<Message> messages() const
    {
        std::lock_guard lock(mutex_);
        return messages_;
    }
    std::vector<std::string> events() const
    {
        std::lock_guard lock(mutex_);
        return events_;
    }
    int beeps() const
    {
        std::lock_guard lock(mutex_);
        return beeps_;
    }

private:
    mutable std::mutex mutex_;
    std::string statusParts_[3];
    std::string labels_[3];
    int progressMaximum_ = 0;
    int progressPosition_ = 0;
    std::vector<std::string> accountList_;
    std::vector<SlideDirection> slides_;
    std::vector<Message> messages_;
    std::vector<std::string> events_;
    std::vector<std::string> notices_;
    int beeps_ = 0;
    std::function<void(const Message&)> answerer_;
};

} // namespace dovrane::test
