#pragma once

class QCheckBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QProgressBar;
class QPushButton;
class QStatusBar;
class QWidget;

namespace dovrane::ui {

class Canvas;
class PictureButton;

// The main window's controls, named as in the window's design (each also
// carries its name as Qt object name).
struct MainWindowControls {
    QStatusBar* statusBar = nullptr; // 状态条1
    QLabel* statusParts[3] = {};
    Canvas* canvas = nullptr; // 画板1
    PictureButton* loginPanelButton = nullptr; // 账号登陆
    PictureButton* oneClickButton = nullptr; // 一键签到
    PictureButton* myForumsButton = nullptr; // 查看贴吧
    PictureButton* settingsButton = nullptr; // 软件设置
    QProgressBar* progressBar = nullptr; // 进度条1
    QLabel* progressLabels[3] = {}; // 标签1, 标签2, 标签3
    QLineEdit* userNameEdit = nullptr; // 编辑框1
    QPushButton* accountListToggle = nullptr; // 按钮2
    QLineEdit* passwordEdit = nullptr; // 编辑框2
    QCheckBox* rememberPassword = nullptr; // 选择框1
    QPushButton* loginButton = nullptr; // 按钮1
    QPushButton* qrLoginButton = nullptr; // 扫码登录
    QLabel* captchaPicture = nullptr; // 图片框1
    QLineEdit* captchaEdit = nullptr; // 编辑框3
    QListWidget* accountList = nullptr; // 账号显示表
};

// Builds the controls on the window at their designed places.
MainWindowControls buildMainWindowControls(QWidget* window);

} // namespace dovrane::ui
