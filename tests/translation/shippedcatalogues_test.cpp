// The shipped catalogues against the texts the programs have: each language
// gives the texts written in it their built-in text back and translates the
// others, and GNU gettext accepts every file.
#include <QProcess>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "guitest.h"
#include "probe.h"
#include "textinventory.h"
#include "translation/pocatalogue.h"

namespace {

namespace fs = std::filesystem;

const fs::path kLanguages = KORVALIS_LANGUAGES_DIR;

// The catalogues of one language, whole entries by id.
std::map<std::string, korvalis::CatalogueEntry> wholeEntries(const std::string& code) {
    std::map<std::string, korvalis::CatalogueEntry> out;
    for (const auto& item : fs::directory_iterator(kLanguages)) {
        const std::string name = item.path().filename().string();
        if (!name.ends_with("." + code + ".po")) continue;
        for (const korvalis::CatalogueEntry& entry : korvalis::ReadCatalogue(item.path())) {
            out.emplace(entry.id, entry);
        }
    }
    return out;
}

// Their translations by id.
std::map<std::string, std::string> entries(const std::string& code) {
    std::map<std::string, std::string> out;
    for (const auto& [id, entry] : wholeEntries(code)) out.emplace(id, entry.translation);
    return out;
}

class ShippedCatalogues : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        guitest::app();
        catalogues_ = new std::vector<texttool::Catalogue>(texttool::collectTexts());
    }
    static void TearDownTestSuite() {
        delete catalogues_;
        catalogues_ = nullptr;
    }
    static const std::vector<texttool::Catalogue>& catalogues() { return *catalogues_; }

private:
    static std::vector<texttool::Catalogue>* catalogues_;
};

std::vector<texttool::Catalogue>* ShippedCatalogues::catalogues_ = nullptr;

TEST_F(ShippedCatalogues, TheInventoryHoldsTheTextsOfBothProgramsAndTheShared) {
    std::set<std::string> ids;
    for (const auto& catalogue : catalogues()) {
        for (const auto& text : catalogue.texts) ids.insert(text.id);
    }
    for (const char* id : {"TFMAIN.miLanguage.Caption", "TFBRINGDEVICETOBOOTMODE.bAbort.Caption",
                           "TFPROGRAMMER.lStatus.Caption", "TFINFO.bClose.Caption",
                           "uintfstrconsts.strnohelp", "uprogrammer.strok",
                           "ugeneralstrconsts.strlanguage"}) {
        EXPECT_EQ(ids.count(id), 1u) << id;
    }
    EXPECT_EQ(ids.count("TFINFO.lCPUValue.Caption"), 0u) << "a measured value is no text to translate";
}

// A translation counts for the built-in text it was made from: one whose
// German text has changed since is a translation of another text.
TEST_F(ShippedCatalogues, EnglishTranslatesEveryText) {
    const auto english = wholeEntries("en");
    std::string missing;
    std::string stale;
    for (const auto& catalogue : catalogues()) {
        for (const auto& text : catalogue.texts) {
            const auto entry = english.find(text.id);
            if (entry == english.end()) {
                missing += "\n  " + catalogue.name + ".en.po: " + text.id + " \"" + text.builtin + "\"";
            } else if (entry->second.source != text.builtin) {
                stale += "\n  " + catalogue.name + ".en.po: " + text.id + " translates \"" +
                         entry->second.source + "\", the text is \"" + text.builtin + "\"";
            }
        }
    }
    EXPECT_TRUE(missing.empty()) << "texts without an English translation (run the target "
                                    "korvalis_catalogues, then translate them):" << missing;
    EXPECT_TRUE(stale.empty()) << "translations of a former text (run the target "
                                  "korvalis_catalogues, then translate them anew):" << stale;
}

// An English entry that repeats its built-in text is a German text left
// untranslated, or an English text that has no German built-in one. Only
// texts that read the same in both languages may repeat it.
TEST_F(ShippedCatalogues, EnglishGivesEveryChipProgrammerTextItsOwnWording) {
    const std::set<std::string> sameInBothLanguages{
        "TFPROGRAMMER.lStatus.Caption",    "TFPROGRAMMER.feFlashFile.Filter",
        "TFPROGRAMMER.feEEPROMFile.Filter", "TFPROGRAMMER.sbFuses.Caption",
        "TFPROGRAMMER.sbLockBits.Caption",  "TFPROGRAMMER.miFile.Caption",
        "TFPROGRAMMER.miInfo.Caption",      "TFCHANGEBITS.bOK.Caption",
        "uprogrammer.strok",                "uprogrammer.strdeviceid",
        "uprogrammer.strfuses",
    };
    const auto english = entries("en");
    std::string repeated;
    for (const auto& catalogue : catalogues()) {
        if (catalogue.name != "varnholt") continue;
        ASSERT_FALSE(catalogue.texts.empty());
        for (const auto& text : catalogue.texts) {
            const auto entry = english.find(text.id);
            if (entry == english.end() || sameInBothLanguages.count(text.id) != 0) continue;
            if (entry->second == text.builtin) repeated += "\n  " + text.id + " \"" + text.builtin + "\"";
        }
    }
    EXPECT_TRUE(repeated.empty()) << "English repeats the built-in text of:" << repeated;
}

// The probe replaces the voltage line while the last line begins like the
// voltage text. Every chip programmer message that begins otherwise in
// German must begin otherwise in every other language too, or its line is
// overwritten by the next voltage reading.
TEST_F(ShippedCatalogues, EveryLanguageKeepsTheStatusLinesApartFromTheVoltageLine) {
    constexpr int kCompared = varnholt::kVoltageLineCompared;
    const std::string voltageId = "uprogrammer.strdeviceattatched";
    const auto start = [](const std::string& text) {
        return QString::fromStdString(text).left(kCompared);
    };
    std::map<std::string, std::string> builtin;
    for (const auto& catalogue : catalogues()) {
        for (const auto& text : catalogue.texts) builtin[text.id] = text.builtin;
    }
    ASSERT_EQ(builtin.count(voltageId), 1u);
    int languages = 0;
    for (const auto& item : fs::directory_iterator(kLanguages)) {
        const std::string name = item.path().filename().string();
        if (!name.starts_with("varnholt.") || name.ends_with(".de.po") ||
            item.path().extension() != ".po") {
            continue;
        }
        ++languages;
        std::map<std::string, std::string> translated;
        for (const korvalis::CatalogueEntry& entry : korvalis::ReadCatalogue(item.path())) {
            translated.emplace(entry.id, entry.translation);
        }
        const auto shown = [&](const std::string& id) {
            const auto entry = translated.find(id);
            return entry != translated.end() ? entry->second : builtin.at(id);
        };
        std::string clashes;
        for (const auto& [id, text] : builtin) {
            if (!id.starts_with("uprogrammer.") || id == voltageId) continue;
            if (start(text) == start(builtin.at(voltageId))) continue;
            if (start(shown(id)) == start(shown(voltageId))) clashes += "\n  " + id + " \"" + shown(id) + "\"";
        }
        EXPECT_TRUE(clashes.empty()) << name << ": these begin like \"" << shown(voltageId)
                                     << "\":" << clashes;
    }
    EXPECT_GE(languages, 1);
}

// Each file gives the texts written in its language their built-in text,
// so that choosing the language brings the programs' own texts back.
TEST_F(ShippedCatalogues, EveryLanguageGivesItsOwnTextsTheirBuiltInText) {
    int own = 0;
    for (const std::string code : {"de", "en"}) {
        const auto translated = entries(code);
        std::string wrong;
        for (const auto& catalogue : catalogues()) {
            for (const auto& text : catalogue.texts) {
                if (text.language != code) continue;
                ++own;
                const auto entry = translated.find(text.id);
                if (entry == translated.end()) {
                    wrong += "\n  missing: " + text.id;
                } else if (code == "de" && entry->second != text.builtin) {
                    // English may word its own texts anew; German may not.
                    wrong += "\n  other text: " + text.id;
                }
            }
        }
        EXPECT_TRUE(wrong.empty()) << "the " << code << " catalogues are out of date (run the "
                                   << "target korvalis_catalogues):" << wrong;
    }
    EXPECT_GT(own, 0);
}

// The foundation's texts came to it in English; under Deutsch they read in
// German, never in their English again but where the word is the same.
TEST_F(ShippedCatalogues, GermanTranslatesTheTextsWrittenInEnglish) {
    const std::set<std::string> sameInBothLanguages{
        "TFINFO.tsSystem.Caption", "TFINFO.bBenchmark.Caption", "ugeneralstrconsts.strsystem",
        "ugeneralstrconsts.strbenchmark"};
    const auto german = wholeEntries("de");
    std::string wrong;
    int english = 0;
    for (const auto& catalogue : catalogues()) {
        for (const auto& text : catalogue.texts) {
            if (text.language != "en") continue;
            ++english;
            const auto entry = german.find(text.id);
            if (entry == german.end()) {
                wrong += "\n  missing: " + text.id;
            } else if (entry->second.source != text.builtin) {
                wrong += "\n  translates a former text: " + text.id;
            } else if (entry->second.translation == text.builtin &&
                       sameInBothLanguages.count(text.id) == 0) {
                wrong += "\n  left in English: " + text.id + " \"" + text.builtin + "\"";
            }
        }
    }
    EXPECT_TRUE(wrong.empty()) << "German translations (run the target korvalis_catalogues, "
                                  "then translate them):"
                               << wrong;
    // The inventory knows which texts those are.
    std::map<std::string, std::string> languageOf;
    for (const auto& catalogue : catalogues()) {
        for (const auto& text : catalogue.texts) languageOf[text.id] = text.language;
    }
    const std::pair<const char*, const char*> known[] = {
        {"ugeneralstrconsts.strlicense", "en"}, {"TFINFO.lValue.Caption", "en"},
        {"utils.strcataloguelineerror", "en"},  {"mypersistents.sreaderror", "en"},
        {"TFINFO.bClose.Caption", "de"},        {"uintfstrconsts.strnohelp", "en"},
        {"ufirmwareload.strnoendrecord", "de"}, {"uprogrammer.strdeviceid", "en"},
    };
    for (const auto& [id, language] : known) EXPECT_EQ(languageOf[id], language) << id;
}

TEST_F(ShippedCatalogues, GnuGettextAcceptsEveryFileWithoutAWord) {
    int files = 0;
    for (const auto& item : fs::directory_iterator(kLanguages)) {
        if (item.path().extension() != ".po") continue;
        ++files;
        QProcess msgfmt;
        msgfmt.start(QStringLiteral("msgfmt"),
                     {QStringLiteral("--check"), QStringLiteral("-o"), QStringLiteral("/dev/null"),
                      QString::fromStdString(item.path().string())});
        ASSERT_TRUE(msgfmt.waitForFinished(30000)) << "msgfmt (package gettext) did not run";
        EXPECT_EQ(msgfmt.exitCode(), 0) << item.path();
        EXPECT_EQ(msgfmt.readAllStandardError().toStdString(), "") << item.path();
    }
    EXPECT_EQ(files, 6) << "an English and a German file for each program and the shared texts";
}

TEST_F(ShippedCatalogues, TheLanguageListOffersGermanAndEnglish) {
    std::ifstream list(kLanguages / "languages.txt");
    std::vector<std::string> lines;
    for (std::string line; std::getline(list, line);) lines.push_back(line);
    EXPECT_EQ(lines, (std::vector<std::string>{"Deutsch", "English"}));
}

}  // namespace
