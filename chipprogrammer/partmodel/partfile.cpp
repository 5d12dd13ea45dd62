#include "partmodel/partfile.h"

#include <initializer_list>
#include <pugixml.hpp>
#include <system_error>

#include "messages.h"
#include "platform/folderlist.h"

namespace korvalis {
namespace {

const ResourceString strPartFileUnreadable{"uprogrammer", "strPartFileUnreadable",
                                           "%s: kann nicht als XML gelesen werden: %s"};
const ResourceString strPartFileNoElement{"uprogrammer", "strPartFileNoElement",
                                          "%s: das Element \"%s\" fehlt in %s"};
const ResourceString strPartFileNoAttribute{"uprogrammer", "strPartFileNoAttribute",
                                            "%s: das Attribut \"%s\" fehlt an %s"};
const ResourceString strPartFileNoText{"uprogrammer", "strPartFileNoText",
                                       "%s: %s enthält keinen Text"};
const ResourceString strPartFileBadNumber{"uprogrammer", "strPartFileBadNumber",
                                          "%s: %s enthält keine Zahl: %s"};
const ResourceString strPartFileZeroMask{"uprogrammer", "strPartFileZeroMask",
                                         "%s: %s hat benannte Werte, aber die Maske 0"};

// Where an element sits, for messages: /part/templates/module[@class="FUSE"]/...
std::string describe(pugi::xml_node node) {
    std::string path;
    for (; node.type() == pugi::node_element; node = node.parent()) {
        std::string step = std::string("/") + node.name();
        for (const char* key : {"name", "class"}) {
            if (pugi::xml_attribute attribute = node.attribute(key)) {
                step += std::string("[@") + key + "=\"" + attribute.value() + "\"]";
                break;
            }
        }
        path.insert(0, step);
    }
    return path.empty() ? "/" : path;
}

std::vector<pugi::xml_node> elementsOf(pugi::xml_node node) {
    std::vector<pugi::xml_node> elements;
    for (pugi::xml_node child : node.children()) {
        if (child.type() == pugi::node_element) elements.push_back(child);
    }
    return elements;
}

// One parsed file; every lookup that the format takes for granted throws
// PartFileError naming the file and the place.
class PartReader {
public:
    explicit PartReader(const std::filesystem::path& file) : file_(file.string()) {
        const pugi::xml_parse_result result = document_.load_file(file.c_str());
        if (!result) {
            fail(strPartFileUnreadable, result.description());
        }
    }

    pugi::xml_node root() const { return document_.document_element(); }

    pugi::xml_node child(pugi::xml_node node, const char* name) const {
        pugi::xml_node found = node.child(name);
        if (!found) fail(strPartFileNoElement, name, describe(node));
        return found;
    }

    std::string attribute(pugi::xml_node node, const char* name) const {
        pugi::xml_attribute found = node.attribute(name);
        if (!found) fail(strPartFileNoAttribute, name, describe(node));
        return found.value();
    }

    std::int32_t number(pugi::xml_node node, std::string_view text) const {
        try {
            return parsePartNumber(text);
        } catch (const NumberError& error) {
            fail(strPartFileBadNumber, describe(node), error.what());
        }
    }

    std::int32_t numberAttribute(pugi::xml_node node, const char* name) const {
        return number(node, attribute(node, name));
    }

    std::int32_t numberText(pugi::xml_node node) const {
        pugi::xml_text text = node.text();
        if (!text) fail(strPartFileNoText, describe(node));
        return number(node, text.get());
    }

    template <typename... Args>
    [[noreturn]] void fail(const ResourceString& message, const Args&... args) const {
        throw PartFileError(FormatMessage(message.text(), {FormatArg(file_), FormatArg(args)...}));
    }

private:
    std::string file_;
    pugi::xml_document document_;
};

// The module elements of "templates" whose "class" is moduleClass.
std::vector<pugi::xml_node> modulesOf(const PartReader& reader, std::string_view moduleClass) {
    std::vector<pugi::xml_node> modules;
    for (pugi::xml_node module : elementsOf(reader.child(reader.root(), "templates"))) {
        pugi::xml_attribute cls = module.attribute("class");
        if (cls && moduleClass == cls.value()) modules.push_back(module);
    }
    return modules;
}

std::unique_ptr<TEnumeratorItem> enumeratorItem(const PartReader& reader, pugi::xml_node enumerator,
                                                const std::string& description, std::int32_t mask,
                                                TRegisterItem* parent) {
    std::vector<std::string> names;
    std::vector<std::int32_t> values;
    for (pugi::xml_node value : elementsOf(enumerator)) {
        names.push_back(reader.attribute(value, "text"));
        values.push_back(reader.numberAttribute(value, "val"));
    }
    return std::make_unique<TEnumeratorItem>(description, mask, std::move(names), std::move(values),
                                             parent);
}

void addFieldRows(const PartReader& reader, pugi::xml_node module, pugi::xml_node bitfield,
                  RegisterRow& row) {
    const std::string name = reader.attribute(bitfield, "name");
    const std::string description = reader.attribute(bitfield, "text");
    const std::int32_t mask = reader.numberAttribute(bitfield, "mask");
    pugi::xml_attribute enumName = bitfield.attribute("enum");
    if (!enumName) {
        row.fields.push_back(
            {name, std::make_unique<TBitFieldItem>(description, mask, row.item.get())});
        return;
    }
    // Without a lowest set bit the values cannot be placed.
    if (mask == 0) reader.fail(strPartFileZeroMask, describe(bitfield));
    for (pugi::xml_node enumerator : elementsOf(module)) {
        if (std::string_view(enumerator.name()) != "enumerator") continue;
        if (reader.attribute(enumerator, "name") != enumName.value()) continue;
        row.fields.push_back(
            {name, enumeratorItem(reader, enumerator, description, mask, row.item.get())});
    }
}

RegisterRow registerRow(const PartReader& reader, pugi::xml_node module, pugi::xml_node reg) {
    RegisterRow row{reader.attribute(reg, "name"), std::make_unique<TRegisterItem>(), {}};
    for (pugi::xml_node bitfield : elementsOf(reg)) {
        if (std::string_view(bitfield.name()) == "bitfield")
            addFieldRows(reader, module, bitfield, row);
    }
    return row;
}

}  // namespace

std::filesystem::path partFolder(const std::filesystem::path& programDir) {
    return programDir / "progdata";
}

std::vector<std::string> listPartTypes(const std::filesystem::path& folder) {
    std::vector<std::string> types;
    for (const std::string& name : listFiles(folder, "*.xml")) {
        types.push_back(name.substr(0, name.size() - 4));
    }
    return types;
}

std::filesystem::path partFile(const std::filesystem::path& folder, std::string_view partType) {
    return folder / (std::string(partType) + ".xml");
}

std::vector<std::int32_t> readSignature(const std::filesystem::path& file) {
    const PartReader reader(file);
    std::vector<std::int32_t> bytes;
    for (pugi::xml_node byte : elementsOf(reader.child(reader.root(), "Signature"))) {
        bytes.push_back(reader.numberText(byte));
    }
    return bytes;
}

bool signatureMatches(const std::filesystem::path& file,
                      const std::array<std::uint8_t, 3>& deviceId) {
    const std::vector<std::int32_t> bytes = readSignature(file);
    if (bytes.size() > deviceId.size()) return false;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (bytes[i] != deviceId[i]) return false;
    }
    return true;
}

std::optional<std::string> findPartBySignature(const std::filesystem::path& folder,
                                               const std::array<std::uint8_t, 3>& deviceId) {
    for (const std::string& type : listPartTypes(folder)) {
        if (signatureMatches(partFile(folder, type), deviceId)) return type;
    }
    return std::nullopt;
}

PartModules readModules(const std::filesystem::path& file) {
    const PartReader reader(file);
    return {!modulesOf(reader, kFuseModule).empty(), !modulesOf(reader, kLockBitModule).empty()};
}

std::optional<std::vector<std::string>> readRegisterNames(const std::filesystem::path& file,
                                                          std::string_view moduleClass) {
    const PartReader reader(file);
    const std::vector<pugi::xml_node> modules = modulesOf(reader, moduleClass);
    if (modules.empty()) return std::nullopt;
    std::vector<std::string> names;
    for (pugi::xml_node reg : elementsOf(reader.child(modules.back(), "registers"))) {
        names.push_back(reader.attribute(reg, "name"));
    }
    return names;
}

std::optional<ModuleRows> readModule(const std::filesystem::path& file,
                                     std::string_view moduleClass) {
    const PartReader reader(file);
    const std::vector<pugi::xml_node> modules = modulesOf(reader, moduleClass);
    if (modules.empty()) return std::nullopt;
    const pugi::xml_node module = modules.back();
    ModuleRows rows;
    for (pugi::xml_node reg : elementsOf(reader.child(module, "registers"))) {
        rows.push_back(registerRow(reader, module, reg));
    }
    return rows;
}

}  // namespace korvalis
