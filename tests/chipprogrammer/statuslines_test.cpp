// The probe's status lines from their messages, as written and as a
// translation may write them.
#include <gtest/gtest.h>

#include "coretest.h"
#include "messages.h"
#include "uprogrammer.h"

namespace {

class StatusLines : public ::testing::Test {
protected:
    void TearDown() override { korvalis::Messages::resetAll(); }
};

TEST_F(StatusLines, FillTheirMessages) {
    EXPECT_EQ(uprogrammer::deviceAttachedText(50), "Target angeschlossen (5,00 V)");
    EXPECT_EQ(uprogrammer::deviceAttachedText(28), "Target angeschlossen (2,80 V)");
    EXPECT_EQ(uprogrammer::tryingIspSpeedText(7), "versuche ISP Geschwindigkeit 3 Mhz");
    EXPECT_EQ(uprogrammer::tryingIspSpeedText(1), "versuche ISP Geschwindigkeit ~1 khz");
    EXPECT_EQ(uprogrammer::deviceIdText({0x1E, 0x93, 0x07}), "Device ID: 0x1E,0x93,0x07");
    EXPECT_EQ(uprogrammer::withOutcome("line", true), "line..OK");
    EXPECT_EQ(uprogrammer::withOutcome("line", false), "line..fehlgeschlagen");
}

// The signature is shown in upper-case digits whichever form the
// translation writes; a "%%" stays a percent sign.
TEST_F(StatusLines, TranslatedSignatureFormsStayUpperCase) {
    ASSERT_TRUE(korvalis::Messages::translate("uprogrammer.strdeviceid", "ID %x-%.2X-%3x %%x"));
    EXPECT_EQ(uprogrammer::deviceIdText({0xAB, 0x0C, 0x07}), "ID AB-0C-  7 %x");
    ASSERT_TRUE(korvalis::Messages::translate("uprogrammer.strdeviceattatched", "%.1f V da"));
    EXPECT_EQ(uprogrammer::deviceAttachedText(33), "3,3 V da");
}

}  // namespace
