#include "ui/about_window.h"

#include "program/maker_info.h"
#include "program/service_config.h"
#include "program/version.h"
#include "ui/gbk_text.h"
#include "ui/link_label.h"
#include "ui/place_control.h"

#include <QDesktopServices>
#include <QLabel>
#include <QPushButton>
#include <QSvgWidget>
#include <QUrl>

namespace dovrane::ui {

namespace {

LinkLabel* link(AboutWindow* window, const char* name, const QString& text, const std::string& url, int left,
                int top, int width, int height)
{
    LinkLabel* label = place(new LinkLabel(text, window), name, left, top, width, height);
    const QString address = fromGbk(url);
    label->setToolTip(address);
    label->setAccessibleDescription(address);
    QObject::connect(label, &LinkLabel::activated, window, [window, address] { window->openLink(address); });
    return label;
}

} // namespace

AboutWindow::AboutWindow(QWidget* parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("AboutWindow"));
    setWindowTitle(QStringLiteral("关于作者"));
    setFixedSize(293, 114);
    place(new QSvgWidget(QStringLiteral(":/pictures/about.svg"), this), "图片框1", 4, 2, 80, 80);
    const MakerInfo& maker = makerInfo();
    link(this, "透明标签1", QStringLiteral("作者：") + fromGbk(maker.makerName), maker.makerSiteUrl, 91, 3, 120, 24);
    place(new QLabel(QStringLiteral("版本：") + fromGbk(programVersion) + QStringLiteral(" BETA"), this), "透明标签2",
          91, 23, 120, 24);
    place(new QLabel(QStringLiteral("感谢："), this), "透明标签3", 91, 42, 36, 24);
    link(this, "透明标签5", fromGbk(maker.thanksPersonName), maker.thanksPersonUrl, 126, 46, 58, 16);
    link(this, "透明标签6", fromGbk(maker.thanksGroupName), maker.thanksGroupUrl, 185, 46, 95, 16);
    auto* disclaimer = place(new QLabel(QStringLiteral("使用本程序所造成的一切后果与作者无关"), this), "透明标签4",
                             92, 66, 196, 18);
    disclaimer->setStyleSheet(QStringLiteral("color: #6b7280; font-size: 11px;"));
    auto* ok = place(new QPushButton(QStringLiteral("确定"), this), "确定", 209, 86, 80, 24);
    ok->setDefault(true);
    ok->setFocus();
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
}

void AboutWindow::openLink(const QString& url)
{
    emit opening(url);
    QDesktopServices::openUrl(QUrl(url));
}

} // namespace dovrane::ui
