#include "ui/notify_dialog.h"

#include "notify/channel_url.h"
#include "notify/notify_setup.h"
#include "notify_texts/notice_texts.h"
#include "notify_texts/notify_status_texts.h"
#include "ui/gbk_text.h"
#include "ui/queued_call.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

namespace dovrane::ui {
namespace {

constexpr NotifyWhen whenChoices[] = {NotifyWhen::failures, NotifyWhen::always, NotifyWhen::daily};

QString rowText(const StoredChannel& channel)
{
    return QStringLiteral("[%1] %2").arg(fromGbk(notifyWhenText(channel.when)),
                                         QString::fromLatin1(maskedChannelUrl(channel.url)));
}

// What a save that failed says (GBK).
std::string saveProblem(ChannelFileStatus status, const std::string& keyProblem)
{
    return keyProblem.empty() ? channelFileStatusText(status) : channelFileStatusText(status) + "：" + keyProblem;
}

} // namespace

NotifyDialog::NotifyDialog(AppContextPtr context, ProgramWork& work, QWidget* parent)
    : QDialog(parent)
    , context_(std::move(context))
    , work_(work)
{
    setObjectName(QStringLiteral("NotifyDialog"));
    setWindowTitle(QStringLiteral("通知"));
    setMinimumSize(460, 340);

    auto* layout = new QVBoxLayout(this);
    auto* intro = new QLabel(QStringLiteral("签到未完成、账号登录失效时，通过这些通道通知你（邮件、ntfy、Gotify、"
                                            "Telegram、Bark、PushPlus、Server酱或 JSON 网址）。"),
                             this);
    intro->setWordWrap(true);
    layout->addWidget(intro);

    channels_ = new QListWidget(this);
    channels_->setObjectName(QStringLiteral("通知通道"));
    channels_->setAccessibleName(QStringLiteral("通知通道"));
    layout->addWidget(channels_, 1);

    url_ = new QLineEdit(this);
    url_->setObjectName(QStringLiteral("通道地址"));
    url_->setAccessibleName(QStringLiteral("通道地址"));
    url_->setPlaceholderText(QStringLiteral("例如 ntfy://主题 或 mailtos://用户:密码@smtp.example.com"));
    // The address holds a password or token: shown while typed, hidden after.
    url_->setEchoMode(QLineEdit::PasswordEchoOnEdit);
    layout->addWidget(url_);

    auto* row = new QHBoxLayout;
    when_ = new QComboBox(this);
    when_->setObjectName(QStringLiteral("通知时机"));
    when_->setAccessibleName(QStringLiteral("何时通知"));
    for (const NotifyWhen when : whenChoices)
        when_->addItem(fromGbk(notifyWhenText(when)));
    addButton_ = new QPushButton(QStringLiteral("添加"), this);
    addButton_->setObjectName(QStringLiteral("添加通道"));
    removeButton_ = new QPushButton(QStringLiteral("删除"), this);
    removeButton_->setObjectName(QStringLiteral("删除通道"));
    testButton_ = new QPushButton(QStringLiteral("发送测试"), this);
    testButton_->setObjectName(QStringLiteral("测试通道"));
    testButton_->setToolTip(QStringLiteral("向选中的通道（未选中时向所有通道）发一条测试通知"));
    auto* closeButton = new QPushButton(QStringLiteral("关闭"), this);
    row->addWidget(when_);
    row->addWidget(addButton_);
    row->addWidget(removeButton_);
    row->addWidget(testButton_);
    row->addStretch(1);
    row->addWidget(closeButton);
    layout->addLayout(row);

    status_ = new QLabel(this);
    status_->setObjectName(QStringLiteral("通知状态"));
    status_->setWordWrap(true);
    status_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(status_);

    for (QPushButton* button : {addButton_, removeButton_, testButton_, closeButton})
        button->setAutoDefault(false);
    addButton_->setDefault(true);
    removeButton_->setEnabled(false);
    connect(channels_, &QListWidget::currentRowChanged, this,
            [this](int rowIndex) { removeButton_->setEnabled(rowIndex >= 0); });
    connect(addButton_, &QPushButton::clicked, this, &NotifyDialog::add);
    connect(url_, &QLineEdit::returnPressed, this, &NotifyDialog::add);
    connect(removeButton_, &QPushButton::clicked, this, &NotifyDialog::removeChosen);
    connect(testButton_, &QPushButton::clicked, this, &NotifyDialog::testChannels);
    connect(closeButton, &QPushButton::clicked, this, &QDialog::accept);
    load();
}

NotifyDialog::~NotifyDialog()
{
}

void NotifyDialog::setBusy(bool busy)
{
    addButton_->setEnabled(!busy);
    testButton_->setEnabled(!busy);
    removeButton_->setEnabled(!busy && channels_->currentRow() >= 0);
}

void NotifyDialog::load()
{
    setBusy(true);
    work_.commands.submit([context = context_, self = QPointer<NotifyDialog>(this), this] {
        const ChannelList list = readChannels(notifySetupOf(*context).file);
        queueTo(self, [this, list](auto&) {
            showList(list);
            setBusy(false);
            emit settled();
        });
    });
}

void NotifyDialog::showList(const ChannelList& list)
{
    channels_->clear();
    for (const StoredChannel& channel : list.channels)
        channels_->addItem(rowText(channel));
    shownCount_ = list.channels.size();
    if (list.status != ChannelFileStatus::ok)
        status_->setText(fromGbk(channelFileStatusText(list.status)));
    else if (list.channels.empty())
        status_->setText(QStringLiteral("还没有通知通道。"));
}

void NotifyDialog::add()
{
    const std::string url = url_->text().trimmed().toStdString();
    const ParsedChannel parsed = parseChannelUrl(url);
    if (!parsed.url) {
        status_->setText(QString::fromLatin1(maskedChannelUrl(url)) + QStringLiteral("：")
                         + fromGbk(channelUrlErrorText(parsed.error)));
        emit settled();
        return;
    }
    const NotifyWhen when = whenChoices[std::max(0, when_->currentIndex())];
    url_->clear();
    setBusy(true);
    work_.commands.submit([context = context_, self = QPointer<NotifyDialog>(this), this, url, when] {
        const NotifySetup setup = notifySetupOf(*context);
        ChannelList list = readChannels(setup.file);
        std::string problem;
        if (list.status == ChannelFileStatus::ok) {
            const bool known = std::any_of(list.channels.begin(), list.channels.end(),
                                           [&](const StoredChannel& c) { return c.url == url; });
            if (known) {
                problem = "这个通知通道已经有了";
            } else {
                list.channels.push_back({url, when});
                std::string keyProblem;
                const ChannelFileStatus saved
                    = saveChannels(setup.file, list.channels, lockedRecordsOf(*context), &keyProblem);
                if (saved != ChannelFileStatus::ok) {
                    problem = saveProblem(saved, keyProblem);
                    list.channels.pop_back();
                }
            }
        }
        queueTo(self, [this, list, problem](auto&) {
            showList(list);
            if (!problem.empty())
                status_->setText(fromGbk(problem));
            else if (list.status == ChannelFileStatus::ok)
                status_->setText(QStringLiteral("已添加：") + rowText(list.channels.back()));
            setBusy(false);
            emit settled();
        });
    });
}

void NotifyDialog::removeChosen()
{
    const int position = channels_->currentRow();
    if (position < 0)
        return;
    setBusy(true);
    const std::size_t shown = shownCount_;
    work_.commands.submit([context = context_, self = QPointer<NotifyDialog>(this), this, position, shown] {
        const NotifySetup setup = notifySetupOf(*context);
        ChannelList list = readChannels(setup.file);
        std::string problem;
        // The list changed elsewhere (dovrane notify) since it was shown: read it again first.
        if (list.status == ChannelFileStatus::ok && list.channels.size() == shown
            && static_cast<std::size_t>(position) < list.channels.size()) {
            const StoredChannel removed = list.channels[static_cast<std::size_t>(position)];
            list.channels.erase(list.channels.begin() + position);
            std::string keyProblem;
            const ChannelFileStatus saved
                = saveChannels(setup.file, list.channels, lockedRecordsOf(*context), &keyProblem);
            if (saved != ChannelFileStatus::ok) {
                problem = saveProblem(saved, keyProblem);
                list.channels.insert(list.channels.begin() + position, removed);
            }
        } else if (list.status == ChannelFileStatus::ok) {
            problem = "通知通道已在别处改动，请重新选择";
        }
        queueTo(self, [this, list, problem](auto&) {
            showList(list);
            status_->setText(problem.empty() ? QStringLiteral("已删除。") : fromGbk(problem));
            setBusy(false);
            emit settled();
        });
    });
}

void NotifyDialog::testChannels()
{
    std::vector<std::size_t> which;
    if (channels_->currentRow() >= 0)
        which.push_back(static_cast<std::size_t>(channels_->currentRow()) + 1);
    setBusy(true);
    status_->setText(QStringLiteral("正在发送测试通知……"));
    work_.commands.submit([context = context_, self = QPointer<NotifyDialog>(this), this, which] {
        const NotifyOutcome outcome = notifyChannels(testNotice(), notifySetupOf(*context), which);
        queueTo(self, [this, outcome](auto&) {
            showTest(outcome);
            setBusy(false);
            emit settled();
        });
    });
}

void NotifyDialog::showTest(const NotifyOutcome& outcome)
{
    if (outcome.listStatus != ChannelFileStatus::ok) {
        status_->setText(fromGbk(channelFileStatusText(outcome.listStatus)));
        return;
    }
    if (outcome.channels.empty()) {
        status_->setText(QStringLiteral("还没有通知通道。"));
        return;
    }
    QStringList lines;
    for (const ChannelOutcome& channel : outcome.channels)
        lines << QString::fromLatin1(channel.maskedUrl) + QStringLiteral("：") + fromGbk(channelResultText(channel.result));
    status_->setText(lines.join(QLatin1Char('\n')));
}

} // namespace dovrane::ui
