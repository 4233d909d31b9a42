// The Qt application and the embedding widget of a host that is not a Qt program. This program makes
// no QApplication of its own.
#include <gtest/gtest.h>
#include <QApplication>
#include <cstdlib>
#include "panel/qmfc_app.h"
#include "panel/qwin_widget.h"

namespace {

TEST(QMfcApp, MakesTheApplicationOnlyWhenThereIsNone) {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    ASSERT_EQ(QCoreApplication::instance(), nullptr);
    EXPECT_TRUE(QMfcApp::pluginInstance(nullptr));
    QCoreApplication* app = QCoreApplication::instance();
    ASSERT_NE(app, nullptr);
    EXPECT_TRUE(app->inherits("QApplication"));
    EXPECT_EQ(QCoreApplication::arguments(), QStringList{"KDXQJ"});
    EXPECT_FALSE(QMfcApp::pluginInstance(nullptr));
    EXPECT_EQ(QCoreApplication::instance(), app);

    {
        // A widget of this process as the native parent: the page becomes its child.
        QWidget host;
        QWinWidget inside(reinterpret_cast<plat::HWND>(host.winId()));
        EXPECT_EQ(inside.parentWidget(), &host);
        EXPECT_EQ(inside.parentWindow(), reinterpret_cast<plat::HWND>(host.winId()));
        // A window of the host: recorded, and the page stays a top-level widget.
        QWinWidget foreign(reinterpret_cast<plat::HWND>(0x1234));
        EXPECT_EQ(foreign.parentWidget(), nullptr);
        EXPECT_EQ(foreign.parentWindow(), reinterpret_cast<plat::HWND>(0x1234));
    }

    QMfcApp::unplugInstance();
    EXPECT_EQ(QCoreApplication::instance(), nullptr);
    // And a later page makes a new one.
    EXPECT_TRUE(QMfcApp::pluginInstance(nullptr));
    QMfcApp::unplugInstance();
}

}  // namespace
