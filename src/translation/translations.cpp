#include "translation/translations.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLibraryInfo>
#include <QPointer>
#include <QString>
#include <QTranslator>
#include <algorithm>
#include <fstream>
#include <iterator>
#include <optional>
#include <set>
#include <stdexcept>

#include "translation/formregistry.h"
#include "messages.h"
#include "translation/pocatalogue.h"
#include "platform/folderlist.h"
#include "platform/programdir.h"

namespace korvalis {
namespace {

const ResourceString strLanguageListUnreadable{"utils", "strLanguageListUnreadable",
                                               "Cannot read the language list \"%s\""};
const ResourceString strCataloguesNotApplied{
    "utils", "strCataloguesNotApplied",
    "The language was applied without these catalogue files:\n%s"};

std::filesystem::path catalogueFolder() { return ProgramSubDir("languages").toStdString(); }

// An id's part before its first point and, when there is a point, the rest.
struct IdParts {
    std::string_view head;
    std::optional<std::string_view> rest;
};

IdParts splitAtPoint(std::string_view id) {
    const std::size_t point = id.find('.');
    if (point == std::string_view::npos) return {id.substr(0, 0), std::nullopt};
    return {id.substr(0, point), id.substr(point + 1)};
}

std::vector<std::filesystem::path> catalogueFiles(const std::string& code) {
    const std::filesystem::path folder = catalogueFolder();
    std::vector<std::filesystem::path> files;
    for (const std::string& name : listFiles(folder, "*." + code + ".po")) {
        files.push_back(folder / name);
    }
    return files;
}

// The message groups that a catalogue's ids name, in order of first
// appearance, each once whatever its case.
std::vector<std::string> groupNames(const std::vector<CatalogueEntry>& entries) {
    std::vector<std::string> names;
    std::set<std::string> seen;
    for (const CatalogueEntry& entry : entries) {
        const std::string name(splitAtPoint(entry.id).head);
        if (seen.insert(asciiLower(name)).second) names.push_back(name);
    }
    return names;
}

const std::string& translationFor(const Message& message,
                                  const std::vector<CatalogueEntry>& entries) {
    const std::string id = message.id();
    const auto byId = std::find_if(entries.begin(), entries.end(),
                                   [&](const CatalogueEntry& e) { return asciiLower(e.id) == id; });
    if (byId != entries.end()) return byId->translation;
    const auto bySource =
        std::find_if(entries.begin(), entries.end(),
                     [&](const CatalogueEntry& e) { return e.source == message.builtin; });
    return bySource != entries.end() ? bySource->translation : message.builtin;
}

// Entries of a form that does not exist, of a component the form lacks, or
// with only class and one name (the form's own properties) set nothing.
void applyFormText(const CatalogueEntry& entry) {
    const IdParts id = splitAtPoint(entry.id);
    QWidget* window = Forms::find(id.head);
    if (window == nullptr || !id.rest) return;
    const IdParts target = splitAtPoint(*id.rest);
    if (!target.rest) return;
    QObject* component = FindComponent(window, target.head);
    if (component == nullptr) return;
    SetTextProperty(component, *target.rest, QString::fromStdString(entry.translation));
}

void applyCatalogue(const std::filesystem::path& file, const std::vector<CatalogueEntry>& entries) {
    for (const std::string& group : groupNames(entries)) TranslateUnitResourceStrings(group, file);
    for (const CatalogueEntry& entry : entries) applyFormText(entry);
}

// Qt's own texts (standard buttons, the file dialog) from Qt's catalogue
// for the code; without one, Qt's built-in English. One translator of Qt's
// is in force at a time, so a language applied again does not stack them.
void useQtTranslation(std::string_view code) {
    QCoreApplication* app = QCoreApplication::instance();
    if (app == nullptr) return;
    static QPointer<QTranslator> inForce;
    // A translator leaves the application as it goes.
    delete inForce.data();
    const QString file =
        QDir(QLibraryInfo::path(QLibraryInfo::TranslationsPath))
            .filePath("qtbase_" + QString::fromUtf8(code.data(), code.size()) + ".qm");
    // The application owns it, so it does not outlive it.
    auto* translator = new QTranslator(app);
    if (QFileInfo(file).isFile() && translator->load(file)) {
        app->installTranslator(translator);
        inForce = translator;
    } else {
        delete translator;
    }
}

std::string joinLines(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) text += (text.empty() ? "" : "\n") + line;
    return text;
}

// Lines ended by CR LF, LF or CR; a last line needs no ending.
std::vector<std::string> splitLines(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t end = std::min(text.find_first_of("\r\n", start), text.size());
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
        if (end + 1 < text.size() && text[end] == '\r' && text[end + 1] == '\n') ++start;
    }
    return lines;
}

}  // namespace

std::string LanguageCode(std::string_view Lang) {
    // Two characters, not two bytes: a UTF-8 sequence stays whole.
    std::size_t end = 0;
    for (int characters = 0; characters < 2 && end < Lang.size(); ++characters) {
        ++end;
        while (end < Lang.size() && (static_cast<unsigned char>(Lang[end]) & 0xC0) == 0x80) ++end;
    }
    return asciiLower(Lang.substr(0, end));
}

void TranslateUnitResourceStrings(std::string_view group, const std::filesystem::path& catalogue) {
    const std::vector<const Message*> messages = Messages::group(group);
    if (messages.empty()) return;
    const std::vector<CatalogueEntry> entries = ReadCatalogue(catalogue);
    for (const Message* message : messages) {
        Messages::find(message->id())->current = translationFor(*message, entries);
    }
}

void UseBuiltInQtLanguage() { useQtTranslation(kBuiltInLanguageCode); }

void LoadLanguage(std::string_view Lang) {
    const std::string code = LanguageCode(Lang);
    // One file refused by the reader must not keep the others from the
    // screen; the user hears of every refused file once, at the end.
    std::vector<std::string> refused;
    bool qtFollows = false;
    try {
        for (const std::filesystem::path& file : catalogueFiles(code)) {
            try {
                const std::vector<CatalogueEntry> entries = ReadCatalogue(file);
                // Qt's texts follow once the language's own texts arrive.
                if (!qtFollows) {
                    qtFollows = true;
                    useQtTranslation(code);
                }
                applyCatalogue(file, entries);
            } catch (const CatalogueError& error) {
                refused.push_back(error.what());
            }
        }
    } catch (const PropertyError& error) {
        if (refused.empty()) throw;
        throw PropertyError(std::string(error.what()) + "\n" +
                            FormatMessage(strCataloguesNotApplied.text(), {joinLines(refused)}));
    }
    if (!refused.empty()) {
        throw CatalogueError(FormatMessage(strCataloguesNotApplied.text(), {joinLines(refused)}));
    }
}

std::vector<std::string> ReadLanguageList() {
    const std::filesystem::path file = catalogueFolder() / "languages.txt";
    std::error_code error;
    if (!std::filesystem::exists(file, error)) return {};
    std::ifstream in(file, std::ios::binary);
    if (!in || !std::filesystem::is_regular_file(file, error)) {
        throw std::runtime_error(FormatMessage(strLanguageListUnreadable.text(), {file.string()}));
    }
    return splitLines(std::string(std::istreambuf_iterator<char>(in), {}));
}

}  // namespace korvalis
