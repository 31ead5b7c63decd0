// The widget tests' main: one QApplication, headless unless a display is asked for.

#include "ui/window_program.h"

#include <QApplication>

#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    ::testing::InitGoogleTest(&argc, argv);
    QApplication application(argc, argv);
    dovrane::ui::applyProgramFont();
    return RUN_ALL_TESTS();
}
