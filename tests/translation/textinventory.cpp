#include "textinventory.h"

#include <QWidget>

#include <algorithm>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <stdexcept>

#include "boardtoolforms.h"
#include "fakeclock.h"
#include "gui/dialogs.h"
#include "gui/infodialog.h"
#include "messages.h"
// The persistence framework's messages go into the shared catalogue, though
// neither program uses the framework yet.
#include "persist/persiststrings.h"
#include "platform/programdir.h"
#include "programmerforms.h"
#include "scopedenv.h"
#include "tempdir.h"
#include "translation/formregistry.h"
#include "translation/pocatalogue.h"

namespace texttool {

namespace {

// Which file holds a form's or a group's texts; what is not named here is
// shared by both programs.
const std::map<std::string, std::string, std::less<>> kOwner{
    {"uintfstrconsts", "tessaro"},
    {"TFMAIN", "tessaro"},
    {"TFBRINGDEVICETOBOOTMODE", "tessaro"},
    {"TFI2CLOGGER", "tessaro"},
    {"TFUSBASP", "tessaro"},
    {"TFBITBANGING", "tessaro"},
    {"TFBOOTLOADER", "tessaro"},
    {"TFTOOLHELP", "tessaro"},
    {"uprogrammer", "varnholt"},
    {"TFPROGRAMMER", "varnholt"},
    {"TFCHANGEBITS", "varnholt"},
    // The number syntax of the part description files is varnholt's alone.
    {"sysconst", "varnholt"},
};
const char* const kShared = "korvalis";

// Texts a program puts into its controls at run time (values it measured,
// names of its own, what the user typed): a catalogue entry would overwrite
// them, and both programs read every catalogue of the folder.
const std::set<std::string, std::less<>> kRunTimeTexts{
    "TFINFO.lName.Caption",
    "TFINFO.lVersion.Caption",
    "TFINFO.lCopyright.Caption",
    "TFINFO.mInfo.Text",
    "TFINFO.mChanges.Text",
    "TFINFO.lOperatingSystemValue.Caption",
    "TFINFO.lCPUValue.Caption",
    "TFINFO.lMemoryValue.Caption",
    "TFINFO.lLanguageValue.Caption",
    "TFINFO.lCPURating.Caption",
    "TFINFO.lMemoryRating.Caption",
    "TFINFO.lHarddiskrating.Caption",
};

// The texts whose built-in text is English: the shared messages of the
// info dialog, the language switch and the persistence framework, and the
// info dialog's own captions but its close button.
const std::set<std::string, std::less<>> kEnglishGroups{"ugeneralstrconsts", "utils",
                                                        "mypersistents"};
const std::set<std::string, std::less<>> kEnglishFormTexts{
    "TFINFO.tsLicense.Caption", "TFINFO.tsChanges.Caption",  "TFINFO.tsSystem.Caption",
    "TFINFO.lValue.Caption",    "TFINFO.lRating.Caption",    "TFINFO.lOperatingSystem.Caption",
    "TFINFO.lCPU.Caption",      "TFINFO.lMemory.Caption",    "TFINFO.lHarddisk.Caption",
    "TFINFO.lLanguage.Caption", "TFINFO.bBenchmark.Caption",
};

// The programs' own messages whose built-in text is English.
const std::set<std::string, std::less<>> kEnglishMessages{
    "uintfstrconsts.strdebugportmodeupdated",
    "uintfstrconsts.strerrorconnectingtodevice",
    "uintfstrconsts.strfirmwareloadedok",
    "uintfstrconsts.strhexfiletobig",
    "uintfstrconsts.strinvalidhexfile",
    "uintfstrconsts.strinvalidsoftwareversion",
    "uintfstrconsts.strispspeedupdated",
    "uintfstrconsts.strnoaccess",
    "uintfstrconsts.strnohelp",
    "uintfstrconsts.stroptionsupdated",
    "uintfstrconsts.strpagesize",
    "uintfstrconsts.strpleaseusespecialsoftware",
    "uintfstrconsts.strprogrammedok",
    "uintfstrconsts.strprogrammingpage",
    "uprogrammer.strdeviceid",
    "uprogrammer.strhexfiletobig",
    "uprogrammer.strinvalidhexfile",
};

std::string languageOf(const std::string& id) {
    const std::string head = id.substr(0, id.find('.'));
    const bool english = kEnglishGroups.count(head) != 0 || kEnglishFormTexts.count(id) != 0 ||
                         kEnglishMessages.count(id) != 0;
    return english ? "en" : "de";
}

std::string ownerOf(const std::string& id) {
    const std::string head = id.substr(0, id.find('.'));
    const auto owner = kOwner.find(head);
    return owner != kOwner.end() ? owner->second : kShared;
}

std::string escaped(const std::string& text) {
    std::string out;
    for (char c : text) {
        switch (c) {
            case '\\': out += "\\\\"; break;
            case '"': out += "\\\""; break;
            case '\n': out += "\\n"; break;
            case '\t': out += "\\t"; break;
            case '\r': out += "\\r"; break;
            default: out += c;
        }
    }
    return out;
}

// A PO string, split after each line end so that long texts stay readable.
std::string poString(const std::string& text) {
    if (text.find('\n') == std::string::npos || text.find('\n') == text.size() - 1) {
        return "\"" + escaped(text) + "\"\n";
    }
    std::string out = "\"\"\n";
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t end = text.find('\n', start);
        const std::size_t stop = end == std::string::npos ? text.size() : end + 1;
        out += "\"" + escaped(text.substr(start, stop - start)) + "\"\n";
        start = stop;
    }
    return out;
}

}  // namespace

std::vector<Catalogue> collectTexts() {
    // The forms start as in a fresh installation: an empty program folder
    // (no catalogue alters a built-in text), settings kept in a folder of
    // their own, and a clock measurement that does not wait.
    const testsupport::TempDir programDir;
    const testsupport::TempDir configHome;
    const testsupport::ScopedEnv xdgConfig{"XDG_CONFIG_HOME", configHome.str()};
    korvalis::SetProgramDir(QString::fromStdString(programDir.str()));
    const sysinfotest::FakeClock clock;
    // Message boxes of the start-ups are answered at once.
    const korvalis::DialogAnswerer previous = korvalis::setDialogAnswerer(
        [](const korvalis::DialogRequest&) { return korvalis::DialogButton::Ok; });
    std::map<std::string, std::vector<Text>> byFile;
    std::set<std::string> seen;
    const auto addText = [&](const std::string& id, const std::string& builtin) {
        if (builtin.empty() || kRunTimeTexts.count(id) != 0 || !seen.insert(id).second) return;
        byFile[ownerOf(id)].push_back({id, builtin, languageOf(id)});
    };
    {
        auto boardTool = createBoardToolForms();
        auto chipProgrammer = createChipProgrammerForms();
        const std::pair<QWidget*, const char*> forms[] = {
            {&boardTool->main, "TfMain"},
            {&boardTool->bringDeviceToBootmode, "TfBringDeviceToBootmode"},
            {&boardTool->i2cLogger, "TfI2CLogger"},
            {&boardTool->usbAsp, "TfUSBAsp"},
            {&boardTool->bitbanging, "TfBitbanging"},
            {&boardTool->bootloader, "TfBootloader"},
            {&boardTool->toolHelp, "TfToolHelp"},
            {boardTool->main.fInfo, "TfInfo"},
            {&chipProgrammer->main, "TfProgrammer"},
            {&chipProgrammer->changeBits, "TfChangeBits"},
        };
        for (const auto& [window, className] : forms) {
            if (window == nullptr) continue;
            for (const korvalis::FormText& text : korvalis::ListFormTexts(window, className)) {
                addText(text.id, text.text.toStdString());
            }
        }
    }
    korvalis::setDialogAnswerer(previous);
    korvalis::SetProgramDir(QString());
    for (const korvalis::Message* message : korvalis::Messages::all()) {
        addText(message->id(), message->builtin);
    }
    std::vector<Catalogue> out;
    for (auto& [name, texts] : byFile) out.push_back({name, std::move(texts)});
    return out;
}

std::string poText(const Catalogue& catalogue, const std::string& languageCode,
                   const std::vector<std::string>& translations) {
    std::map<std::string, int> sources;
    for (const Text& text : catalogue.texts) ++sources[text.builtin];
    std::string out =
        "# Texts of " + catalogue.name + " (" + languageCode +
        ").\n"
        "msgid \"\"\n"
        "msgstr \"\"\n"
        "\"Project-Id-Version: korvalis\\n\"\n"
        "\"PO-Revision-Date: 2026-12-15 00:00+0000\\n\"\n"
        "\"Last-Translator: Korvalis\\n\"\n"
        "\"Language-Team: Korvalis\\n\"\n"
        "\"Language: " + languageCode + "\\n\"\n"
        "\"MIME-Version: 1.0\\n\"\n"
        "\"Content-Type: text/plain; charset=UTF-8\\n\"\n"
        "\"Content-Transfer-Encoding: 8bit\\n\"\n";
    for (std::size_t i = 0; i < catalogue.texts.size(); ++i) {
        const Text& text = catalogue.texts[i];
        out += "\n#: " + text.id + "\n";
        // Texts that two entries share are told apart by their id.
        if (sources[text.builtin] > 1) out += "msgctxt \"" + escaped(text.id) + "\"\n";
        out += "msgid " + poString(text.builtin);
        out += "msgstr " + poString(translations.at(i));
    }
    return out;
}

std::vector<std::filesystem::path> writeCatalogues(const std::vector<Catalogue>& catalogues,
                                                   const std::filesystem::path& folder,
                                                   const std::string& languageCode) {
    std::vector<std::filesystem::path> written;
    for (const Catalogue& catalogue : catalogues) {
        const std::filesystem::path file = folder / (catalogue.name + "." + languageCode + ".po");
        std::map<std::string, korvalis::CatalogueEntry> kept;
        if (std::filesystem::exists(file)) {
            for (const korvalis::CatalogueEntry& entry : korvalis::ReadCatalogue(file)) {
                kept[entry.id] = entry;
            }
        }
        std::vector<std::string> translations;
        for (const Text& text : catalogue.texts) {
            // A translation is kept only for the text it was made from.
            const auto entry = kept.find(text.id);
            const bool current = entry != kept.end() && entry->second.source == text.builtin;
            // A file gives the texts written in its language their built-in
            // text, but an English file keeps its own wording of an English
            // text (spelling, capitals) while that text stays the same.
            const bool ownWording =
                languageCode != "de" && current && !entry->second.translation.empty();
            translations.push_back(text.language == languageCode && !ownWording ? text.builtin
                                   : current ? entry->second.translation
                                             : "");
        }
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        out << poText(catalogue, languageCode, translations);
        if (!out.flush()) throw std::runtime_error("cannot write " + file.string());
        written.push_back(file);
    }
    return written;
}

}  // namespace texttool
