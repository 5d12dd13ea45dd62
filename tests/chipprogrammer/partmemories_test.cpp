// The part's memory sizes from the avrdude that programs it.
#include "avrdude/partmemories.h"

#include <gtest/gtest.h>

#include <QStandardPaths>
#include <string>

#include "guitest.h"

namespace {

using avrdude::describePart;
using avrdude::parsePartListing;

TEST(PartMemories, TheListingGivesFlashAndEepromInEitherBase) {
    const auto memories = parsePartListing(
        ".pt\tATmega328P\tdesc\t\"ATmega328P\"\n"
        ".ptmm\tATmega328P\teeprom\tsize\t1024\n"
        ".ptmm\tATmega328P\teeprom\tpage_size\t4\n"
        ".ptmm\tATmega328P\tflash\tsize\t0x8000\r\n"
        ".ptmm\tATmega328P\tlfuse\tsize\t1\n");
    ASSERT_TRUE(memories);
    EXPECT_EQ(memories->flash, 32768u);
    EXPECT_EQ(memories->eeprom, 1024u);
}

TEST(PartMemories, AListingOfNoPartOrOfSeveralGivesNothing) {
    EXPECT_FALSE(parsePartListing(""));
    EXPECT_FALSE(
        parsePartListing(".ptmm\tATmega8\tflash\tsize\t8192\n"
                         ".ptmm\tATmega8A\tflash\tsize\t8192\n"));
}

TEST(PartMemories, DebiansAvrdudeKnowsThePartsItProgramsAndNoPattern) {
    guitest::app();
    const QString avrdude = QStandardPaths::findExecutable(QStringLiteral("avrdude"));
    ASSERT_FALSE(avrdude.isEmpty()) << "avrdude is not installed";
    struct Case {
        const char* part;
        bool known;
        std::uint32_t flash, eeprom;
    };
    const Case cases[] = {
        {"m8", true, 8192, 512},     {"m328p", true, 32768, 1024},
        {"t13", true, 1024, 64},     {"m2560", true, 262144, 4096},
        {"gibtsnicht", false, 0, 0}, {"m8*", false, 0, 0},
        {"", false, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.part);
        const avrdude::PartDescription description = describePart(avrdude.toStdString(), c.part);
        EXPECT_EQ(description.notStarted, "");
        const auto& memories = description.memories;
        ASSERT_EQ(memories.has_value(), c.known);
        if (!memories) continue;
        EXPECT_EQ(memories->flash, c.flash);
        EXPECT_EQ(memories->eeprom, c.eeprom);
    }
    // An avrdude that cannot be started is told as such.
    const avrdude::PartDescription missing = describePart("/nonexistent/avrdude", "m8");
    EXPECT_FALSE(missing.memories);
    EXPECT_TRUE(missing.notStarted.starts_with("avrdude (/nonexistent/avrdude) kann nicht "
                                               "gestartet werden: "))
        << missing.notStarted;
}

}  // namespace
