// The screen every test binary runs on, with QT_QPA_PLATFORM as the shell
// leaves it: each CTest entry names the screen size it must give.
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QScreen>
#include <cstdlib>

#include "guitest.h"

namespace {

TEST(TestScreen, IsTheOneTheEntryExpects) {
    const char* expected = std::getenv("KORVALIS_EXPECTED_SCREEN");
    ASSERT_NE(expected, nullptr) << "run through its CTest entries";
    guitest::app();
    EXPECT_EQ(QGuiApplication::platformName(), QStringLiteral("offscreen"));
    ASSERT_NE(QGuiApplication::primaryScreen(), nullptr);
    const QSize size = QGuiApplication::primaryScreen()->geometry().size();
    EXPECT_EQ(QStringLiteral("%1x%2").arg(size.width()).arg(size.height()),
              QString::fromUtf8(expected));
}

}  // namespace
