/*
 * Tests how part description files are read: numbers in the files' own syntax, the list of part
 * types in a folder, chip signatures and how they are matched, and the editor rows built from the
 * last module of a class. Each test writes XML into a temporary folder through part(), which wraps
 * a signature and a templates section in a device element. Errors are checked by their messages. A
 * PartFileError starts with the file's path and ": " and names the XML path of the faulty element,
 * and a NumberError quotes the text it could not read.
 */
#include "partmodel/partfile.h"
#include "tempdir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <fstream>

namespace fs = std::filesystem;
using namespace korvalis;

namespace {

// A fresh folder of part files, removed again after the test.
using PartFolder = testsupport::TempDir;

// Either argument may be empty, which gives an empty Signature or an empty templates element.
std::string part(const std::string& signature, const std::string& templates) {
    return "<?xml version=\"1.0\"?>\n<device>\n<Signature>" + signature +
           "</Signature>\n<templates>" + templates + "</templates>\n</device>\n";
}

// The three signature bytes used by most tests.
const std::string kSignature = "<b>0x1E</b><b>0x93</b><b>0x07</b>";

// The class attribute is what marks this as a fuse module.
std::string fuseModule(const std::string& body) {
    return "<module class=\"FUSE\">" + body + "</module>";
}

// The message of the PartFileError that reading the module raises.
std::string moduleError(const fs::path& file) {
    // The rows are thrown away, since only the error matters here. Returning "no error" makes the
    // caller's search for the expected text fail instead of the test aborting.
    try {
        readModule(file, kFuseModule);
    } catch (const PartFileError& error) {
        return error.what();
    }
    return "no error";
}

}  // namespace

// Accepted are decimal numbers, hex with 0x, 0X or $, leading blanks and one sign. Hex may use up
// to 32 bits, which are read as a signed value: 0xFFFFFFFF gives -1 and 0x80000000 gives
// INT32_MIN. Leading zeros beyond eight hex digits are allowed. Decimal numbers must fit in int32.
TEST(PartNumber, AcceptsTheSyntaxOfThePartFiles) {
    struct Case {
        const char* text;
        std::int32_t value;
    };
    const Case cases[] = {
        {"30", 30},
        {"0x1E", 30},
        {"0X1e", 30},
        {"$1e", 30},
        {" \t+0x1E", 30},
        {"-0x10", -16},
        {"-$10", -16},
        {"0", 0},
        {"-0", 0},
        {"0xFFFFFFFF", -1},
        {"0x80000000", INT32_MIN},
        {"2147483647", INT32_MAX},
        {"-2147483648", INT32_MIN},
        {"0x000000001E", 30},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(parsePartNumber(c.text), c.value) << '"' << c.text << '"';
    }
}

// Rejected are trailing blanks or a newline, hex digits without a prefix ("1E"), a prefix with no
// digits, two signs and fractions. Also rejected are numbers out of range: 4294967295 fails as a
// decimal even though the same bits in hex would pass.
TEST(PartNumber, RejectsEverythingElse) {
    for (const char* text :
         {"", " ", "0x", "$", "+", "1E", "0xG1", "30 ", "0x1E\n", " 0x 1", "--1", "+-1", "1.5",
          "0x1$", "2147483648", "-2147483649", "0x100000000", "4294967295"}) {
        EXPECT_THROW(parsePartNumber(text), NumberError) << '"' << text << '"';
    }
}

TEST(PartNumber, ErrorQuotesTheText) {
    try {
        parsePartNumber("0xG1");
        FAIL() << "no error";
    } catch (const NumberError& error) {
        // The message quotes the rejected text exactly as it was given.
        EXPECT_STREQ(error.what(), "\"0xG1\" ist keine gültige Ganzzahl");
    }
}

// Only regular files whose names end in .xml count, so the folder old.xml and m88.xml.bak are left
// out. The names come sorted and without the extension, and partFile turns each one back into an
// existing file.
TEST(PartFile, ListsXmlFilesByNameWithoutExtension) {
    PartFolder folder;
    folder.write("m8.xml", part(kSignature, ""));
    folder.write("t85.xml", part(kSignature, ""));
    folder.write("README.md", "");
    folder.write("m88.xml.bak", "");
    fs::create_directory(folder.path() / "old.xml");

    const std::vector<std::string> types = listPartTypes(folder.path());
    EXPECT_EQ(types, (std::vector<std::string>{"m8", "t85"}));
    for (const std::string& type : types)
        EXPECT_TRUE(fs::is_regular_file(partFile(folder.path(), type)));
}

TEST(PartFile, MissingFolderListsNothing) {
    PartFolder folder;
    // A folder that does not exist gives an empty list and no match rather than an error.
    EXPECT_TRUE(listPartTypes(partFolder(folder.path())).empty());
    EXPECT_EQ(findPartBySignature(folder.path() / "none", {0x1E, 0x93, 0x07}), std::nullopt);
}

TEST(PartFile, ReadsTheSignature) {
    PartFolder folder;
    // Signature children are read in order whatever their element names are. Comments are skipped,
    // and " 7" with its leading blank reads as 7.
    const fs::path file = folder.write(
        "m8.xml", part("<!-- bytes --><b>0x1E</b>\n<c>$93</c><!-- x --><d> 7</d>", ""));
    EXPECT_EQ(readSignature(file), (std::vector<std::int32_t>{0x1E, 0x93, 0x07}));
    EXPECT_TRUE(signatureMatches(file, {0x1E, 0x93, 0x07}));
    for (const auto& other : {std::array<std::uint8_t, 3>{0x1E, 0x93, 0x08},
                              std::array<std::uint8_t, 3>{0x1F, 0x93, 0x07}}) {
        EXPECT_FALSE(signatureMatches(file, other));
    }
}

// Only the bytes that are present are compared: two children match by prefix, and an empty
// signature matches any chip. Four children never match the three bytes read from a chip.
TEST(PartFile, SignatureComparesTheChildrenItHas) {
    struct Case {
        const char* signature;
        bool matches;
    };
    const Case cases[] = {
        {"<b>0x1E</b><b>0x93</b>", true},
        {"", true},
        {"<b>0x1E</b><b>0x94</b>", false},
        {"<b>0x1E</b><b>0x93</b><b>0x07</b><b>0x07</b>", false},  // more than a chip has
    };
    PartFolder folder;
    for (const Case& c : cases) {
        const fs::path file = folder.write("p.xml", part(c.signature, ""));
        EXPECT_EQ(signatureMatches(file, {0x1E, 0x93, 0x07}), c.matches) << c.signature;
    }
}

// m8 and m8a have the same signature; m8 comes first in the sorted list and is the one returned.
TEST(PartFile, FindsTheFirstListedPartWithTheSignature) {
    PartFolder folder;
    folder.write("m8.xml", part(kSignature, ""));
    folder.write("m8a.xml", part(kSignature, ""));
    folder.write("t85.xml", part("<b>0x1E</b><b>0x93</b><b>0x0B</b>", ""));

    EXPECT_EQ(findPartBySignature(folder.path(), {0x1E, 0x93, 0x07}), "m8");
    EXPECT_EQ(findPartBySignature(folder.path(), {0x1E, 0x93, 0x0B}), "t85");
    EXPECT_EQ(findPartBySignature(folder.path(), {0x1E, 0x95, 0x0F}), std::nullopt);
}

// Each row gives a faulty content and a piece of text the error must contain. An empty file is not
// XML either, and a file that does not exist also raises PartFileError.
TEST(PartFile, FaultySignatureNamesFileAndPlace) {
    struct Case {
        std::string content;
        std::string expected;
    };
    const Case cases[] = {
        {"<device><templates/></device>", "das Element \"Signature\" fehlt in /device"},
        {part("<b>0x1E</b><b/><b>7</b>", ""), "/device/Signature/b enthält keinen Text"},
        {part("<b>0x1E</b><b>0xG3</b><b>7</b>", ""),
         "/device/Signature/b enthält keine Zahl: \"0xG3\" ist keine gültige Ganzzahl"},
        {"<device><Signature>", "kann nicht als XML gelesen werden"},
        {"", "kann nicht als XML gelesen werden"},
    };
    PartFolder folder;
    for (const Case& c : cases) {
        const fs::path file = folder.write("bad.xml", c.content);
        try {
            readSignature(file);
            ADD_FAILURE() << "no error for " << c.content;
        } catch (const PartFileError& error) {
            const std::string message = error.what();
            // rfind at position 0 finds the text only at the start, so this checks that the
            // message begins with the path.
            EXPECT_EQ(message.rfind(file.string() + ": ", 0), 0u) << message;
            EXPECT_NE(message.find(c.expected), std::string::npos) << message;
        }
    }
    EXPECT_THROW(readSignature(folder.path() / "absent.xml"), PartFileError);
}

// Only the class attribute counts, and it is compared case-sensitively, so "fuse" and "OTHER"
// enable nothing. The element's name does not matter. A file without templates throws.
TEST(PartFile, ModulesDecideTheEditors) {
    struct Case {
        const char* templates;
        bool fuse;
        bool lockBit;
    };
    const Case cases[] = {
        {"<m class=\"FUSE\"/><m class=\"LOCKBIT\"/>", true, true},
        {"<m class=\"FUSE\"/>", true, false},
        {"<!-- none yet --><m class=\"LOCKBIT\"/>", false, true},
        {"<m/><m class=\"fuse\"/><m class=\"OTHER\"/>", false, false},
        {"", false, false},
    };
    PartFolder folder;
    for (const Case& c : cases) {
        const PartModules modules =
            readModules(folder.write("p.xml", part(kSignature, c.templates)));
        EXPECT_EQ(modules.fuse, c.fuse) << c.templates;
        EXPECT_EQ(modules.lockBit, c.lockBit) << c.templates;
    }
    EXPECT_THROW(readModules(folder.write("p.xml", "<device><Signature/></device>")),
                 PartFileError);
}

// Only elements named bitfield become fields, so the note is skipped. A bitfield without enum
// becomes a flag, and one with enum becomes a list of named values. A bitfield whose enum names no
// enumerator is dropped (LOST), and one whose enum names two enumerators gives one row for each
// (BOD twice). Only the first registers element is read, so NOT_READ never appears.
TEST(PartFile, BuildsTheRowsOfAModule) {
    PartFolder folder;
    const fs::path file = folder.write("m8.xml", part(kSignature, fuseModule(R"(
        <registers>
          <reg name="LOW">
            <!-- clock -->
            <bitfield name="CKDIV8" text="Divide clock by 8" mask="0x80"/>
            <note name="ignored"/>
            <bitfield name="SUT" text="Start-up" mask="0x30" enum="ENUM_SUT"/>
            <bitfield name="LOST" text="Has no values" mask="0x0C" enum="ENUM_NONE"/>
            <bitfield name="BOD" text="Brown-out" mask="$03" enum="ENUM_TWICE"/>
          </reg>
          <reg name="HIGH"/>
        </registers>
        <enumerator name="ENUM_SUT">
          <v text="fast" val="0"/><!-- slow ones follow --><v text="slow" val="0x3"/>
        </enumerator>
        <enumerator name="ENUM_TWICE"><v text="a" val="1"/></enumerator>
        <enumerator name="ENUM_TWICE"><v text="b" val="2"/></enumerator>
        <registers><reg name="NOT_READ"/></registers>
    )")));

    const std::optional<ModuleRows> rows = readModule(file, kFuseModule);
    ASSERT_TRUE(rows.has_value());
    ASSERT_EQ(rows->size(), 2u);
    const RegisterRow& low = (*rows)[0];
    EXPECT_EQ(low.name, "LOW");
    // A register starts at 0xFF, as the fields below rely on.
    EXPECT_EQ(low.item->GetRealValue(), 0xFF);
    ASSERT_EQ(low.fields.size(), 4u);

    std::vector<std::string> names;
    for (const FieldRow& field : low.fields) {
        names.push_back(field.name);
        // Every field item points to its own register's item as its parent.
        EXPECT_EQ(field.item->FParent, low.item.get());
    }
    EXPECT_EQ(names, (std::vector<std::string>{"CKDIV8", "SUT", "BOD", "BOD"}));

    const auto* flag = dynamic_cast<const TBitFieldItem*>(low.fields[0].item.get());
    ASSERT_NE(flag, nullptr);
    EXPECT_EQ(flag->FDescription, "Divide clock by 8");
    EXPECT_EQ(flag->FMask, 0x80);

    const auto* sut = dynamic_cast<const TEnumeratorItem*>(low.fields[1].item.get());
    ASSERT_NE(sut, nullptr);
    EXPECT_EQ(sut->FDescription, "Start-up");
    EXPECT_EQ(sut->FMask, 0x30);
    EXPECT_EQ(sut->FNamesList, (std::vector<std::string>{"fast", "slow"}));
    EXPECT_EQ(sut->ValuesList, (std::vector<std::int32_t>{0, 3}));
    // 0xFF masked with 0x30 and shifted down gives 3, and 3 is named "slow".
    EXPECT_EQ(sut->GetValueName(), "slow");

    const auto* first = dynamic_cast<const TEnumeratorItem*>(low.fields[2].item.get());
    const auto* second = dynamic_cast<const TEnumeratorItem*>(low.fields[3].item.get());
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(first->FNamesList, std::vector<std::string>{"a"});
    EXPECT_EQ(second->FNamesList, std::vector<std::string>{"b"});

    EXPECT_EQ((*rows)[1].name, "HIGH");
    EXPECT_TRUE((*rows)[1].fields.empty());
}

// When the class appears twice, the later fuse module replaces the earlier one. The unnamed <m/>
// and the LOCKBIT module have no effect on it.
TEST(PartFile, LastModuleOfAClassCounts) {
    PartFolder folder;
    const fs::path file = folder.write(
        "p.xml",
        part(kSignature,
             fuseModule("<registers><r name=\"LOW\"/></registers>") + "<m/>" +
                 fuseModule("<registers><r name=\"HIGH\"/><r name=\"EXTENDED\"/></registers>") +
                 "<m class=\"LOCKBIT\"><registers><r name=\"LOCKBIT\"/></registers></m>"));
    const std::optional<ModuleRows> rows = readModule(file, kFuseModule);
    ASSERT_TRUE(rows.has_value());
    ASSERT_EQ(rows->size(), 2u);
    EXPECT_EQ((*rows)[0].name, "HIGH");
    EXPECT_EQ((*rows)[1].name, "EXTENDED");
}

// The names the run checks a fuse text against: those of the last module
// of the class, read without the bit fields, which may be faulty.
TEST(PartFile, RegisterNamesAreThoseOfTheLastModuleOfTheClass) {
    // The mask "zz" would fail if bit fields were read, so success shows they are skipped. A class
    // with no module gives nullopt, and a register without a name still throws.
    PartFolder folder;
    const fs::path file = folder.write(
        "p.xml",
        part(kSignature,
             fuseModule("<registers><r name=\"LOW\"/></registers>") +
                 fuseModule("<registers><r name=\"HIGH\"><bitfield name=\"X\" text=\"\" "
                            "mask=\"zz\"/></r><r name=\"EXTENDED\"/></registers>")));
    EXPECT_EQ(readRegisterNames(file, kFuseModule),
              (std::vector<std::string>{"HIGH", "EXTENDED"}));
    EXPECT_EQ(readRegisterNames(file, kLockBitModule), std::nullopt);
    const fs::path nameless = folder.write(
        "n.xml", part(kSignature, fuseModule("<registers><r/></registers>")));
    EXPECT_THROW(readRegisterNames(nameless, kFuseModule), PartFileError);
}

// An existing module with an empty registers element gives empty rows. A class with no module
// gives nullopt.
TEST(PartFile, MissingModuleGivesNoRows) {
    PartFolder folder;
    const fs::path file = folder.write("p.xml", part(kSignature, fuseModule("<registers/>")));
    EXPECT_EQ(readModule(file, kLockBitModule), std::nullopt);
    const std::optional<ModuleRows> rows = readModule(file, kFuseModule);
    ASSERT_TRUE(rows.has_value());
    EXPECT_TRUE(rows->empty());
}

// A plain flag may have mask 0, unlike a field with named values, and here it reads as set.
TEST(PartFile, SingleFlagMayHaveMaskZero) {
    PartFolder folder;
    const fs::path file = folder.write(
        "p.xml", part(kSignature, fuseModule("<registers><r name=\"LOW\"><bitfield name=\"X\" "
                                             "text=\"\" mask=\"0\"/></r></registers>")));
    const std::optional<ModuleRows> rows = readModule(file, kFuseModule);
    ASSERT_TRUE(rows.has_value());
    const auto* flag = dynamic_cast<const TBitFieldItem*>((*rows)[0].fields.at(0).item.get());
    ASSERT_NE(flag, nullptr);
    EXPECT_TRUE(flag->GetValue());
}

TEST(PartFile, FaultyModuleNamesFileAndPlace) {
    // A path names an element by an attribute in [@attr="value"] form once that attribute is
    // known.
    const std::string low = "/device/templates/module[@class=\"FUSE\"]/registers/r[@name=\"LOW\"]";
    const std::string field = low + "/bitfield[@name=\"SUT\"]";
    auto withField = [](const std::string& attributes, const std::string& enumerator = "") {
        return fuseModule("<registers><r name=\"LOW\"><bitfield " + attributes +
                          "/></r></registers>" + enumerator);
    };
    const std::string values = "<enumerator name=\"E\"><v text=\"a\" val=\"1\"/></enumerator>";
    struct Case {
        std::string templates;
        std::string expected;
    };
    // Attributes are checked in the order name, text, mask and then the number itself. Mask 0 is
    // refused for any field with enum, even one naming no enumerator ("NONE"). An enumerator
    // without a name is reported even though nothing refers to it.
    const Case cases[] = {
        {fuseModule(""),
         "das Element \"registers\" fehlt in /device/templates/module[@class=\"FUSE\"]"},
        {fuseModule("<registers><r/></registers>"),
         "das Attribut \"name\" fehlt an /device/templates/module[@class=\"FUSE\"]/registers/r"},
        {withField("text=\"t\" mask=\"1\""),
         "das Attribut \"name\" fehlt an " + low + "/bitfield"},
        {withField("name=\"SUT\" mask=\"1\""), "das Attribut \"text\" fehlt an " + field},
        {withField("name=\"SUT\" text=\"t\""), "das Attribut \"mask\" fehlt an " + field},
        {withField("name=\"SUT\" text=\"t\" mask=\"0xG1\""),
         field + " enthält keine Zahl: \"0xG1\" ist keine gültige Ganzzahl"},
        {withField("name=\"SUT\" text=\"t\" mask=\"0\" enum=\"E\"", values),
         field + " hat benannte Werte, aber die Maske 0"},
        {withField("name=\"SUT\" text=\"t\" mask=\"0x00\" enum=\"NONE\""),
         field + " hat benannte Werte, aber die Maske 0"},
        {withField("name=\"SUT\" text=\"t\" mask=\"3\" enum=\"E\"",
                   "<enumerator><v/></enumerator>"),
         "das Attribut \"name\" fehlt an /device/templates/module[@class=\"FUSE\"]/enumerator"},
        {withField("name=\"SUT\" text=\"t\" mask=\"3\" enum=\"E\"",
                   "<enumerator name=\"E\"><v val=\"1\"/></enumerator>"),
         "das Attribut \"text\" fehlt an "
         "/device/templates/module[@class=\"FUSE\"]/enumerator[@name=\"E\"]/v"},
        {withField("name=\"SUT\" text=\"t\" mask=\"3\" enum=\"E\"",
                   "<enumerator name=\"E\"><v text=\"a\"/></enumerator>"),
         "das Attribut \"val\" fehlt an "
         "/device/templates/module[@class=\"FUSE\"]/enumerator[@name=\"E\"]/v"},
        {withField("name=\"SUT\" text=\"t\" mask=\"3\" enum=\"E\"",
                   "<enumerator name=\"E\"><v text=\"a\" val=\"one\"/></enumerator>"),
         "\"one\" ist keine gültige Ganzzahl"},
    };
    PartFolder folder;
    for (const Case& c : cases) {
        const fs::path file = folder.write("bad.xml", part(kSignature, c.templates));
        // Each row must raise an error that starts with the path and contains the expected text.
        const std::string message = moduleError(file);
        EXPECT_EQ(message.rfind(file.string() + ": ", 0), 0u) << message;
        EXPECT_NE(message.find(c.expected), std::string::npos) << message;
    }
    // readModule also reports a file that has no templates element at all.
    const fs::path noTemplates = folder.write("p.xml", "<device><Signature/></device>");
    EXPECT_NE(moduleError(noTemplates).find("das Element \"templates\" fehlt in /device"),
              std::string::npos);
}
