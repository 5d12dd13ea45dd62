// Qt's own texts (standard buttons, the file dialog) follow the language
// whose catalogues apply, so that the screen shows one language.
#include <gtest/gtest.h>

#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLabel>
#include <QPushButton>
#include <string>

#include "guitest.h"
#include "messages.h"
#include "pofixture.h"
#include "platform/programdir.h"
#include "translation/pocatalogue.h"
#include "translation/translations.h"

namespace {

using pofixture::entry;
using pofixture::header;

struct QtTexts {
    QString yes;
    QString cancel;
    QString lookIn;  // the file dialog's label above its folder choice

    bool operator==(const QtTexts&) const = default;
};

void PrintTo(const QtTexts& t, std::ostream* out) {
    *out << t.yes.toStdString() << " / " << t.cancel.toStdString() << " / "
         << t.lookIn.toStdString();
}

// The texts as a box and a file dialog made now show them.
QtTexts shownQtTexts() {
    QDialogButtonBox box(QDialogButtonBox::Yes | QDialogButtonBox::Cancel);
    QFileDialog dialog;
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    const auto* lookIn = dialog.findChild<QLabel*>(QStringLiteral("lookInLabel"));
    return {box.button(QDialogButtonBox::Yes)->text(), box.button(QDialogButtonBox::Cancel)->text(),
            lookIn != nullptr ? lookIn->text() : QString()};
}

const QtTexts kGerman{"&Ja", "Abbrechen", "Suchen in:"};
const QtTexts kEnglish{"&Yes", "Cancel", "Look in:"};
const QtTexts kFrench{"&Oui", "Annuler", "Voir dans :"};

class QtTextsTest : public testing::Test {
protected:
    void SetUp() override {
        guitest::app();
        korvalis::Messages::resetAll();
        korvalis::SetProgramDir(dir.qpath());
        korvalis::UseBuiltInQtLanguage();
    }
    void TearDown() override {
        korvalis::UseBuiltInQtLanguage();
        korvalis::SetProgramDir({});
        korvalis::Messages::resetAll();
    }

    void catalogue(const std::string& name) {
        dir.write("languages/" + name,
                  header() + entry("uintfstrconsts.strhelp", "Hilfe", "Hilfe " + name));
    }

    guitest::TempDir dir;
};

TEST_F(QtTextsTest, TheBuiltInLanguageIsGerman) {
    korvalis::LoadLanguage("English");  // no catalogues: nothing changes
    EXPECT_EQ(shownQtTexts(), kGerman);
    catalogue("a.en.po");
    korvalis::LoadLanguage("English");
    ASSERT_EQ(shownQtTexts(), kEnglish);
    korvalis::UseBuiltInQtLanguage();
    EXPECT_EQ(shownQtTexts(), kGerman);
}

// Each step applies a language and shows what Qt's texts are after it. A
// translator left behind by an earlier step would answer where a later
// one has no text of its own.
TEST_F(QtTextsTest, FollowTheLanguageWhoseCataloguesApply) {
    catalogue("a.de.po");
    catalogue("a.en.po");
    catalogue("a.fr.po");
    catalogue("a.po.po");  // Qt ships nothing for "po"
    const struct {
        const char* language;
        const QtTexts& shown;
    } steps[] = {
        {"English", kEnglish}, {"Klingon", kEnglish}, {"Français", kFrench}, {"Klingon", kFrench},
        {"Polski", kEnglish},  {"Deutsch", kGerman},  {"Deutsch", kGerman},  {"Deutsch", kGerman},
        {"Polski", kEnglish},  {"Français", kFrench}, {"Français", kFrench}, {"English", kEnglish},
        {"Deutsch", kGerman},  {"English", kEnglish},
    };
    int step = 0;
    for (const auto& s : steps) {
        korvalis::LoadLanguage(s.language);
        EXPECT_EQ(shownQtTexts(), s.shown) << "step " << step << ": " << s.language;
        ++step;
    }
}

// When no file of the language can be read, its own texts do not arrive,
// and Qt's do not either.
TEST_F(QtTextsTest, ALanguageWhoseEveryFileIsRefusedLeavesThemAsTheyWere) {
    dir.write("languages/a.en.po", header("NO-SUCH-SET") + entry("a.b", "x", "y"));
    dir.write("languages/b.en.po", "#: a.b\nmsgid \"x\"\nmsgstr \"y\n");
    EXPECT_THROW(korvalis::LoadLanguage("English"), korvalis::CatalogueError);
    EXPECT_EQ(shownQtTexts(), kGerman);
}

}  // namespace
