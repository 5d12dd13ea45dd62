/*
 * Tests how persistent objects save and load through strings, streams and files. The tests check
 * the signature placed before the data, the errors raised for bad input, Assign and CreateClone,
 * and how files are replaced. The fixture gives each test a fresh temporary folder and zeroes the
 * byte counts of the counting writer and reader. TearDown removes the folder and clears every
 * message translation. It also requires TCounted::Alive to be back at zero, so every TCounted a
 * test creates, clones included, must have been destroyed by then.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "messages.h"
#include "persist/mypersistents.h"
#include "persisttestsupport.h"

namespace persisttest {
namespace {

// Writer and reader that count the bytes passed through their own Write
// and Read, so a test can see which class a save or load used.
class TCountingWriter : public TBinaryWriter {
    KORVALIS_DECLARE_CLASS(TCountingWriter)

public:
    using TBinaryWriter::TBinaryWriter;
    // Adds Count to the static total before passing the bytes on, so the total covers every
    // instance used in a test.
    void Write(const void* Buf, std::int32_t Count) override {
        Bytes += Count;
        TBinaryWriter::Write(Buf, Count);
    }
    static inline std::int64_t Bytes = 0;
};

class TCountingReader : public TBinaryReader {
    KORVALIS_DECLARE_CLASS(TCountingReader)

public:
    using TBinaryReader::TBinaryReader;
    void Read(void* Buf, std::int32_t Count) override {
        Bytes += Count;
        TBinaryReader::Read(Buf, Count);
    }
    static inline std::int64_t Bytes = 0;
};

// A class whose files take the counting form.
class TFileForm : public TSigned {
    KORVALIS_DECLARE_CLASS(TFileForm)

public:
    // Overriding these two hooks is what makes SaveToFile and LoadFromFile go through the counting
    // classes, while the string and stream forms keep the binary ones.
    static TVirtualWriterClass FileVirtualWriter() { return &WriterClass<TCountingWriter>; }
    static TVirtualReaderClass FileVirtualReader() { return &ReaderClass<TCountingReader>; }
};

// A class whose save breaks off after its first field, as a full disk or
// a failing descendant would.
class TBreaksOff : public TSigned {
    KORVALIS_DECLARE_CLASS(TBreaksOff)

public:
    // The first field reaches the writer before the throw, so a file save sees a partly written
    // body when the error escapes.
    void WriteToFiler(TVirtualWriter& Writer) const override {
        Writer.WriteInteger(Value);
        throw EWriteError("broken off");
    }
};

class PersistObject : public ::testing::Test {
protected:
    void SetUp() override {
        TCountingWriter::Bytes = 0;
        TCountingReader::Bytes = 0;
        // mkdtemp rewrites the X's in place, so the pattern must be a writable array; a failed
        // ASSERT ends SetUp with dir_ still empty.
        char pattern[] = "/tmp/persist-test-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        dir_ = pattern;
    }
    void TearDown() override {
        std::filesystem::remove_all(dir_);
        // Clears translations registered by a test, such as the German signature message, so that
        // later tests see the default texts.
        korvalis::Messages::resetAll();
        EXPECT_EQ(TCounted::Alive, 0);
    }
    std::string File(const char* name) const { return (dir_ / name).string(); }
    static std::string Contents(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        // Binary mode with stream iterators keeps zero bytes and every other byte exactly as
        // stored.
        return {std::istreambuf_iterator<char>(in), {}};
    }

    // The names in the test folder, to see that nothing is left behind.
    std::vector<std::string> Names() const {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(dir_))
            names.push_back(entry.path().filename().string());
        // Sorting makes the result independent of directory order, so it can be compared with a
        // literal vector.
        std::sort(names.begin(), names.end());
        return names;
    }

    std::filesystem::path dir_;
};

// The explicit length of 5 is needed because the literal holds a zero byte that would otherwise
// end the string early.
const std::string kSignature("KVS\0\xFF", 5);

TEST_F(PersistObject, SignatureComesFirstAsRawBytes) {
    TSigned object;
    object.Value = 7;
    // The expected bytes are the raw signature, then 02 00 00 00 and one byte 07 for Value 7.
    EXPECT_EQ(ToHex(object.SaveToString()), ToHex(kSignature + Hex("02 00 00 00 07")));
}

TEST_F(PersistObject, LoadChecksTheSignatureBeforeReadingAnything) {
    // The four inputs are a differing signature, a signature cut short, an empty string and bare
    // data with no signature; Value staying 3 shows that nothing is read before the check.
    for (const std::string& data : {Hex("4B 56 53 00 FE 02 00 00 00 07"), Hex("4B 56 53"),
                                    std::string(), Hex("02 00 00 00 07")}) {
        TSigned object;
        object.Value = 3;
        try {
            object.LoadFromString(data);
            FAIL() << ToHex(data);
        } catch (const EInvalidFileSignature& error) {
            EXPECT_EQ(error.Message(), "Invalid file signature");
        }
        EXPECT_EQ(object.Value, 3) << ToHex(data);
    }
}

TEST_F(PersistObject, MessagesAreTranslatableResourceStrings) {
    ASSERT_TRUE(korvalis::Messages::translate("mypersistents.cinvalidfilesignature",
                                              "Ungültige Dateisignatur"));
    TSigned object;
    try {
        object.LoadFromString("nope!");
        FAIL();
    } catch (const EInvalidFileSignature& error) {
        EXPECT_EQ(error.Message(), "Ungültige Dateisignatur");
    }
    // The message group is expected to hold at least five entries.
    EXPECT_GE(korvalis::Messages::group("mypersistents").size(), 5u);
}

TEST_F(PersistObject, StreamDataStartsAtThePositionAndTheStreamStaysThere) {
    TSigned object;
    object.Value = 300;
    TStringStream stream("head");
    // Position 4 sits just after "head", so the save appends rather than overwriting; 300 is 0x12C
    // and appears as 2C 01 after 03 00 00 00.
    stream.SetPosition(4);
    object.SaveToStream(stream);
    EXPECT_EQ(stream.DataString(), "head" + kSignature + Hex("03 00 00 00 2C 01"));

    TSigned loaded;
    stream.SetPosition(4);
    loaded.LoadFromStream(stream);
    EXPECT_EQ(loaded.Value, 300);
    // Ending exactly at Size shows that the load consumed precisely the bytes the save wrote.
    EXPECT_EQ(stream.Position(), stream.Size());
}

TEST_F(PersistObject, AssignCopiesBetweenObjectsOfOneClass) {
    const TCounted source(-5000, std::string(400, 'q'));
    TCounted target(1, "old");
    target.Assign(&source);
    EXPECT_EQ(target.Number, -5000);
    EXPECT_EQ(target.Text, source.Text);

    TSigned signedSource;
    signedSource.Value = 9;
    TSigned signedTarget;
    signedTarget.Assign(&signedSource);
    EXPECT_EQ(signedTarget.Value, 9);
}

TEST_F(PersistObject, AssignBetweenOtherClassesIsThePlatformsConversionError) {
    const TCounted counted(1, "a");
    const TCountedChild child;
    const TSigned other;
    struct Case {
        TPersistent* target;
        const TPersistent* source;
        const char* message;
    };
    TCounted countedTarget;
    TCountedChild childTarget;
    // The cases are a descendant into its base, a base into its descendant, an unrelated class and
    // a null source; each one's message names the source class, or nil, and then the target class.
    for (const Case& c :
         {Case{&countedTarget, &child, "Cannot assign a TCountedChild to a TCounted"},
          Case{&childTarget, &counted, "Cannot assign a TCounted to a TCountedChild"},
          Case{&countedTarget, &other, "Cannot assign a TSigned to a TCounted"},
          Case{&countedTarget, nullptr, "Cannot assign a nil to a TCounted"}}) {
        try {
            c.target->Assign(c.source);
            FAIL() << c.message;
        } catch (const EConvertError& error) {
            EXPECT_EQ(error.Message(), c.message);
        }
    }
    // Number still being 0 shows that no failed Assign changed the target.
    EXPECT_EQ(countedTarget.Number, 0);
}

TEST_F(PersistObject, CloneIsANewObjectOfTheSameClass) {
    const TCountedChild source;
    const std::unique_ptr<TPersistentObject> clone = source.CreateClone();
    // Class identity is checked by comparing the addresses of the class objects.
    EXPECT_EQ(&clone->ClassType(), &TCountedChild::StaticClass());
    EXPECT_NE(clone.get(), &source);

    TCounted original(42, "text");
    const auto copy = original.CreateClone();
    const auto& counted = dynamic_cast<const TCounted&>(*copy);
    EXPECT_EQ(counted.Number, 42);
    EXPECT_EQ(counted.Text, "text");
}

TEST_F(PersistObject, FileRoundTripUsesTheClassFileFormAndEmptiesTheOldFile) {
    const std::string path = File("object.bin");
    // The old file of 100 bytes is longer than the 13 bytes saved, so equal contents prove it was
    // emptied, not overwritten in front.
    std::ofstream(path) << std::string(100, 'z');
    TFileForm object;
    object.Value = 1234567;
    object.SaveToFile(path);
    const std::string expected = kSignature + Hex("04 00 00 00 87 D6 12 00");
    EXPECT_EQ(ToHex(Contents(path)), ToHex(expected));
    EXPECT_EQ(TCountingWriter::Bytes, static_cast<std::int64_t>(expected.size()));

    TFileForm loaded;
    loaded.LoadFromFile(path);
    EXPECT_EQ(loaded.Value, 1234567);
    // The counting reader sees 5 + 4 = 9 bytes, fewer than the 13 in the file, so only bytes
    // passed through its overridden Read are counted.
    EXPECT_EQ(TCountingReader::Bytes, static_cast<std::int64_t>(kSignature.size() + 4));
}

TEST_F(PersistObject, StringAndStreamFormsDefaultToTheBinaryClasses) {
    TFileForm object;
    object.Value = 5;
    const std::string data = object.SaveToString();
    TFileForm loaded;
    loaded.LoadFromString(data);
    EXPECT_EQ(loaded.Value, 5);
    EXPECT_EQ(TCountingWriter::Bytes, 0);
    EXPECT_EQ(TCountingReader::Bytes, 0);

    object.SaveToString(&WriterClass<TCountingWriter>);
    EXPECT_EQ(TCountingWriter::Bytes, static_cast<std::int64_t>(data.size()));
}

TEST_F(PersistObject, FileThatCannotBeOpenedRaisesAndWritesNothing) {
    TSigned object;
    EXPECT_THROW(object.LoadFromFile(File("missing.bin")), EFOpenError);
    EXPECT_THROW(object.SaveToFile(File("no/such/dir.bin")), EFCreateError);
    // The missing parent folder is not created on the way.
    EXPECT_FALSE(std::filesystem::exists(File("no")));
}

// A directory, or a pipe that nobody writes to, is refused at once instead
// of being read as an empty or endless file.
TEST_F(PersistObject, DirectoryOrPipeIsNotAFileToLoadOrSave) {
    const std::string pipe = File("pipe");
    // A FIFO with no writer would block an ordinary open for reading, so the test relies on the
    // load refusing it before reading.
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    TSigned object;
    for (const std::string& path : {dir_.string(), pipe}) {
        EXPECT_THROW(object.LoadFromFile(path), EFOpenError) << path;
        EXPECT_THROW(object.SaveToFile(path), EFCreateError) << path;
    }
    try {
        object.LoadFromFile(dir_.string());
        FAIL();
    } catch (const EFOpenError& error) {
        // The message must carry the system's text for EISDIR.
        EXPECT_NE(error.Message().find(std::strerror(EISDIR)), std::string::npos)
            << error.Message();
    }
}

TEST_F(PersistObject, FailedPositioningRaises) {
    const std::string path = File("plain.bin");
    TSigned().SaveToFile(path);
    TFileStream stream(path, TFileMode::fmOpenReadShareDenyWrite);
    EXPECT_THROW(stream.SetPosition(-1), EStreamError);
    // A refused SetPosition(-1) leaves the position at 0.
    EXPECT_EQ(stream.Position(), 0);
}

TEST_F(PersistObject, FileBeingReadIsNotWrittenMeanwhile) {
    const std::string path = File("shared.bin");
    TSigned object;
    object.Value = 1;
    object.SaveToFile(path);
    const std::string before = Contents(path);
    {
        TFileStream reading(path, TFileMode::fmOpenReadShareDenyWrite);
        TFileStream alsoReading(path, TFileMode::fmOpenReadShareDenyWrite);
        object.Value = 2;
        // Two readers opened with share-deny-write make the save fail, and the file keeps its old
        // bytes.
        EXPECT_THROW(object.SaveToFile(path), EFCreateError);
        EXPECT_EQ(Contents(path), before);
    }
    {
        TFileStream writing(path, TFileMode::fmCreate);
        // A stream open in create mode blocks a concurrent load.
        EXPECT_THROW(object.LoadFromFile(path), EFOpenError);
    }
}

TEST_F(PersistObject, SaveThatFailsMidwayKeepsTheOldFileAndLeavesNoOtherFile) {
    const std::string path = File("kept.bin");
    TSigned good;
    good.Value = 77;
    good.SaveToFile(path);
    const std::string before = Contents(path);

    TBreaksOff broken;
    broken.Value = 5;
    // The body breaks off after one integer; the old file must stay byte for byte and no other
    // file may appear.
    EXPECT_THROW(broken.SaveToFile(path), EWriteError);
    EXPECT_EQ(ToHex(Contents(path)), ToHex(before));
    EXPECT_EQ(Names(), std::vector<std::string>{"kept.bin"});

    // Without an old file there is nothing afterwards either.
    EXPECT_THROW(broken.SaveToFile(File("new.bin")), EWriteError);
    EXPECT_EQ(Names(), std::vector<std::string>{"kept.bin"});
}

TEST_F(PersistObject, ReplacedFileKeepsItsPermissionsAndItsLinks) {
    const std::string path = File("target.bin");
    const std::string link = File("link.bin");
    TSigned object;
    object.SaveToFile(path);
    ASSERT_EQ(::chmod(path.c_str(), 0640), 0);
    ASSERT_EQ(::symlink("target.bin", link.c_str()), 0);

    object.Value = 9;
    // Saving through the symlink must write to the target, keep the link a link, keep mode 0640
    // and leave only the two names.
    object.SaveToFile(link);
    EXPECT_TRUE(std::filesystem::is_symlink(link));
    TSigned loaded;
    loaded.LoadFromFile(path);
    EXPECT_EQ(loaded.Value, 9);
    struct stat info {};
    ASSERT_EQ(::stat(path.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0640u);
    EXPECT_EQ(Names(), (std::vector<std::string>{"link.bin", "target.bin"}));
}

TEST_F(PersistObject, UnknownArchiveVersionNamesTheClass) {
    const TCounted object;
    try {
        object.RaiseFilerException(-7);
        FAIL();
    } catch (const EFilerException& error) {
        // The message is the class name, " : unknown archive version " and the number.
        EXPECT_EQ(error.Message(), "TCounted : unknown archive version -7");
    }
}

}  // namespace
}  // namespace persisttest
