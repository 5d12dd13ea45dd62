/*
 * Tests TPersistentObjectList: the exact bytes it saves, how loading rebuilds objects and reports
 * them to the list, the errors that end a load or save and what they leave behind, and which calls
 * destroy items. The PersistList fixture registers the test classes and, on tear-down, Cleans
 * list_ and expects no TCounted alive. Any test that keeps TCounted objects in another list must
 * therefore free them itself. Expected archives are built from hex fragments and class names, with
 * kArchiveStart or kEmptyList put before the records that a case varies.
 */
#include <gtest/gtest.h>

#include "persist/mypersistents.h"
#include "persisttestsupport.h"

namespace persisttest {
namespace {

// The whole archive of an empty list; the same 13 bytes recur as the body of each nested empty
// list.
const std::string kEmptyList = Hex("02 00 00 00 00 01 00 00 00 00 00 00 00");
// The record naming a class on its first appearance: a five-byte prefix, then the 21 characters of
// the name.
const std::string kListName = Hex("06 00 00 00 15") + "TPersistentObjectList";

// Records what loading does to a list, in order.
class TRecordingList : public TPersistentObjectList {
    KORVALIS_DECLARE_CLASS(TRecordingList)

public:
    // Logs Number when the object is a TCounted; the test expects 0, showing that the hook runs
    // before the object's own data is read.
    void AfterObjectCreatedByReader(TObject* Sender) override {
        const auto* counted = dynamic_cast<const TCounted*>(Sender);
        Log.push_back("created " + Sender->ClassName() + " " +
                      std::to_string(counted != nullptr ? counted->Number : -1));
    }
    // Logs every insertion, absent entries as nil, so the log shows the order of the created hook
    // and Add.
    std::int32_t Add(TObject* Item) override {
        Log.push_back(Item == nullptr ? "add nil" : "add " + Item->ClassName());
        return TPersistentObjectList::Add(Item);
    }
    std::vector<std::string> Log;
};

class PersistList : public ::testing::Test {
protected:
    void SetUp() override { RegisterTestClasses(); }
    // Clean destroys what list_ still holds; the count then catches objects that a load leaked or
    // that a test kept elsewhere.
    void TearDown() override {
        list_.Clean();
        EXPECT_EQ(TCounted::Alive, 0);
    }

    // Loads into list_ from a stream, so a test can see where it stopped.
    void Load(TStringStream& stream) { list_.LoadFromStream(stream); }

    TPersistentObjectList list_;
};

// Loading replaces the contents: the TCounted added first is gone, and tear-down's zero count
// shows it was destroyed, not just dropped.
TEST_F(PersistList, EmptyListIsThirteenBytes) {
    EXPECT_EQ(ToHex(list_.SaveToString()), ToHex(kEmptyList));
    list_.Add(new TCounted);
    list_.LoadFromString(kEmptyList);
    EXPECT_EQ(list_.Count(), 0);
}

TEST_F(PersistList, NestedListsSaveToSeventyNineBytesAndLoadBack) {
    TPersistentObjectList first;
    TPersistentObjectList second;
    list_.Add(&first);
    list_.Add(nullptr);
    list_.Add(&second);
    // Worked size: 9 bytes of list start, 26 for the class name record, 13 for the first nested
    // list, 9 for the absent entry, 5 reusing the class by number, 13 for the second list and 4 to
    // close, 79 in all.
    const std::string expected = Hex("02 00 00 00 00 01 00 00 00") + kListName + kEmptyList +
                                 Hex("08 00 00 00 02 00 00 00 00") + Hex("02 00 00 00 00") +
                                 kEmptyList + Hex("00 00 00 00");
    ASSERT_EQ(expected.size(), 79u);
    const std::string saved = list_.SaveToString();
    EXPECT_EQ(ToHex(saved), ToHex(expected));
    // first and second live on the stack, and Clear only drops pointers, so nothing is destroyed
    // here.
    list_.Clear();

    list_.LoadFromString(saved);
    ASSERT_EQ(list_.Count(), 3);
    for (int i : {0, 2}) {
        const auto* inner = dynamic_cast<const TPersistentObjectList*>(list_.Get(i));
        ASSERT_NE(inner, nullptr);
        // Loading makes new objects of the plain list class rather than reusing the saved ones.
        EXPECT_NE(inner, &first);
        EXPECT_EQ(&inner->ClassType(), &TPersistentObjectList::StaticClass());
        EXPECT_EQ(inner->Count(), 0);
    }
    EXPECT_EQ(list_.Get(1), nullptr);
}

TEST_F(PersistList, ClassNameOnceThenItsNumberPerList) {
    list_.Add(new TCounted(5, "a"));
    list_.Add(new TSigned);
    list_.Add(new TCounted(-1, ""));
    // Classes are numbered in the order they first appear in a list, so the second TCounted is
    // written as class number 0 followed by its data.
    const std::string expected = Hex("02 00 00 00 00 01 00 00 00") + Hex("06 00 00 00 08") +
                                 "TCounted" + Hex("02 00 00 00 05 06 00 00 00 01 61") +
                                 Hex("06 00 00 00 07") + "TSigned" + Hex("02 00 00 00 00") +
                                 Hex("02 00 00 00 00 02 00 00 00 FF 06 00 00 00 00") +
                                 Hex("00 00 00 00");
    const std::string saved = list_.SaveToString();
    EXPECT_EQ(ToHex(saved), ToHex(expected));

    TPersistentObjectList loaded;
    loaded.LoadFromString(saved);
    ASSERT_EQ(loaded.Count(), 3);
    EXPECT_EQ(loaded.Get(1)->ClassName(), "TSigned");
    const auto& last = dynamic_cast<const TCounted&>(*loaded.Get(2));
    EXPECT_EQ(last.Number, -1);
    // Resaving gives the same bytes, so the class table is rebuilt in the same order.
    EXPECT_EQ(loaded.SaveToString(), saved);
    // loaded is not the fixture's list, so it is Cleaned here before tear-down counts.
    loaded.Clean();
}

TEST_F(PersistList, LoadingMakesEachObjectAndTellsTheListBeforeItReads) {
    TRecordingList source;
    TCounted object(7, "x");
    source.Add(&object);
    source.Add(nullptr);
    const std::string saved = source.SaveToString();
    source.Clear();
    source.Log.clear();

    source.LoadFromString(saved);
    // One object and one absent entry: the created hook fires before Add, and not at all for the
    // absent entry.
    EXPECT_EQ(source.Log,
              (std::vector<std::string>{"created TCounted 0", "add TCounted", "add nil"}));
    source.Clean();
}

TEST_F(PersistList, ExplicitEventReplacesTheListsOwn) {
    TRecordingList source;
    source.Add(new TCounted(3, ""));
    const std::string saved = source.SaveToString();
    source.Clean();
    source.Log.clear();

    std::vector<TObject*> created;
    TStringStream stream(saved);
    TBinaryReader reader(stream, source);
    // A passed event receives the created notification in place of the list's own hook, which logs
    // nothing, while Add still logs.
    source.ReadFromFilerWithEvent(reader,
                                  [&created](TObject* Sender) { created.push_back(Sender); });
    ASSERT_EQ(created.size(), 1u);
    EXPECT_EQ(created[0], source.Get(0));
    EXPECT_EQ(source.Log, std::vector<std::string>{"add TCounted"});
    source.Clean();
}

TEST_F(PersistList, UnknownVersionEmptiesTheListAndNamesItsClass) {
    for (const auto& [hex, message] :
         {std::pair{"02 00 00 00 01", "TPersistentObjectList : unknown archive version 1"},
          std::pair{"02 00 00 00 03 01 00 00 00 00 00 00 00",
                    "TPersistentObjectList : unknown archive version 3"}}) {
        // Adding an object before each attempt shows that a failed version check still empties the
        // list and destroys what it held.
        list_.Add(new TCounted);
        try {
            list_.LoadFromString(Hex(hex));
            FAIL() << hex;
        } catch (const EFilerException& error) {
            EXPECT_EQ(error.Message(), message);
        }
        EXPECT_EQ(list_.Count(), 0);
        EXPECT_EQ(TCounted::Alive, 0);
    }
}

// A record of one TCounted with the number 4 and the text "t".
const std::string kCountedRecord =
    Hex("06 00 00 00 08") + "TCounted" + Hex("02 00 00 00 04 06 00 00 00 01 74");
const std::string kArchiveStart = Hex("02 00 00 00 00 01 00 00 00");

TEST_F(PersistList, BrokenArchiveStopsAtTheTagAndKeepsWhatWasRead) {
    // After one good record comes a tag that is not an entry tag; the stream position shows the
    // load stopped right after the good record.
    const std::string archive = kArchiveStart + kCountedRecord + Hex("0F 00 00 00 00 00 80 3F");
    list_.Add(new TCounted);
    list_.Add(new TCounted);
    TStringStream stream(archive);
    try {
        Load(stream);
        FAIL();
    } catch (const EReadError&) {
        FAIL() << "wrong class";
    } catch (const Exception& error) {
        EXPECT_EQ(error.Message(), "Broken ObjectList archive");
    }
    EXPECT_EQ(stream.Position(),
              static_cast<std::int64_t>(kArchiveStart.size() + kCountedRecord.size()));
    // The two TCounted added before were destroyed by the load; only the one read from the archive
    // is alive.
    ASSERT_EQ(list_.Count(), 1);
    EXPECT_EQ(dynamic_cast<const TCounted&>(*list_.Get(0)).Number, 4);
    EXPECT_EQ(TCounted::Alive, 1);
}

// Archives that end the load with an error; what was read before stays.
struct BadArchive {
    std::string name;
    std::string records;
    std::string message;
    // Entries the list still holds after the error, each a live TCounted that tear-down Cleans.
    int keptEntries;
};

void PrintTo(const BadArchive& Case, std::ostream* Out) { *Out << Case.name; }

class PersistListErrors : public PersistList, public ::testing::WithParamInterface<BadArchive> {};

// Each case starts with one TCounted in the list, which the load must destroy, and puts
// kArchiveStart before its records.
TEST_P(PersistListErrors, EndTheLoadWithTheError) {
    list_.Add(new TCounted);
    try {
        list_.LoadFromString(kArchiveStart + GetParam().records);
        FAIL() << "loaded";
    } catch (const Exception& error) {
        EXPECT_EQ(error.Message(), GetParam().message);
    }
    EXPECT_EQ(list_.Count(), GetParam().keptEntries);
    EXPECT_EQ(TCounted::Alive, GetParam().keptEntries);
}

// Cases that begin with kCountedRecord keep that one object; running out of bytes gives the
// stream's read error, and an exception from an object's own reading reaches the caller with its
// own message.
INSTANTIATE_TEST_SUITE_P(
    Archives, PersistListErrors,
    ::testing::Values(
        BadArchive{"UnregisteredClass", Hex("06 00 00 00 08") + "TNowhere",
                   "Class TNowhere not found", 0},
        BadArchive{"ClassOutsideThePersistentFamily",
                   kCountedRecord + Hex("06 00 00 00 10") + "TPlainPersistent",
                   "TPlainPersistent is not a persistent object class", 1},
        BadArchive{"ClassNumberBeyondTable", kCountedRecord + Hex("02 00 00 00 01"),
                   "List index out of bounds (1)", 1},
        BadArchive{"NegativeClassNumber", Hex("02 00 00 00 FF"), "List index out of bounds (-1)",
                   0},
        BadArchive{"ObjectNumberAfterFalse", Hex("08 00 00 00 04 00 00 00 78 56 34 12"),
                   "Broken ObjectList archive", 0},
        BadArchive{"ObjectNumberAfterTrue", kCountedRecord + Hex("09 00 00 00 02 00 00 00 01"),
                   "Broken ObjectList archive", 1},
        BadArchive{"WrongTypeInsideAnObject",
                   Hex("06 00 00 00 08") + "TCounted" + Hex("06 00 00 00 00"),
                   "TPersistentObjectList, read type error", 0},
        BadArchive{"EndsInsideAnObject", kCountedRecord + Hex("02 00 00 00 00 02 00"),
                   "Stream read error", 1},
        BadArchive{"NoListEnd", kCountedRecord, "Stream read error", 1},
        BadArchive{"ObjectsOwnReadFails",
                   kCountedRecord + Hex("06 00 00 00 06") + "TPicky" + Hex("02 00 00 00 FE"),
                   "negative", 1}),
    [](const auto& info) { return info.param.name; });

TEST_F(PersistList, TrueWithZeroIsAnAbsentEntry) {
    // An entry tag followed by object number zero loads as an absent entry, not as an error.
    list_.LoadFromString(kArchiveStart + Hex("09 00 00 00 02 00 00 00 00 00 00 00 00"));
    ASSERT_EQ(list_.Count(), 1);
    EXPECT_EQ(list_.Get(0), nullptr);
}

// The root is of another list class than the nested plain list in which
// the error happens, so the message shows which of the two it names.
TEST_F(PersistList, ReadTypeErrorNamesTheRootObjectEvenInANestedList) {
    // A plain nested list whose TCounted data begins with a value of the wrong type.
    const std::string inner =
        kListName + kArchiveStart + Hex("06 00 00 00 08") + "TCounted" + Hex("08 00 00 00");
    TRecordingList root;
    try {
        root.LoadFromString(kArchiveStart + kCountedRecord + inner);
        FAIL();
    } catch (const EReadError& error) {
        // The message names the root's class, TRecordingList, not the nested plain list where
        // reading failed.
        EXPECT_EQ(error.Message(), "TRecordingList, read type error");
    }
    // The TCounted read before the nested list stays in root, which the test then Cleans itself.
    EXPECT_EQ(root.Count(), 1);
    root.Clean();
}

// A nested list whose load fails is released with everything it read.
TEST_F(PersistList, FailedNestedListReleasesWhatItRead) {
    // A nested list holds a good TCounted and a deeper list whose TCounted is followed by class
    // number 9, beyond that list's one-entry table; everything read at every level is freed.
    const std::string inner = kListName + kArchiveStart + kCountedRecord + kListName +
                              kArchiveStart + Hex("06 00 00 00 08") + "TCounted" +
                              Hex("02 00 00 00 01 06 00 00 00 00") + Hex("02 00 00 00 09");
    EXPECT_THROW(list_.LoadFromString(kArchiveStart + inner), EListError);
    EXPECT_EQ(list_.Count(), 0);
    EXPECT_EQ(TCounted::Alive, 0);
}

TEST_F(PersistList, NonPersistentEntryEndsTheSave) {
    TPlainObject plain;
    list_.Add(new TCounted);
    list_.Add(&plain);
    try {
        list_.SaveToString();
        FAIL();
    } catch (const EWriteError& error) {
        EXPECT_EQ(error.Message(), "TPlainObject is not a persistent object and cannot be saved");
    }
    // plain lives on the stack, so it is taken out before tear-down Cleans the list.
    list_.Delete(1);
}

TEST_F(PersistList, StreamThatFillsUpEndsTheSave) {
    list_.Add(new TCounted(1, std::string(1000, 'w')));
    const std::size_t size = list_.SaveToString().size();
    // The stream has room for one byte less than the archive, so the save must fail partway with
    // EWriteError.
    FullStream stream(static_cast<std::int64_t>(size) - 1);
    EXPECT_THROW(list_.SaveToStream(stream), EWriteError);
}

TEST_F(PersistList, AssignAndCloneMakeNewObjectsWithAbsentEntriesInPlace) {
    list_.Add(new TCounted(1, "one"));
    list_.Add(nullptr);
    list_.Add(new TCountedChild);
    auto* inner = new TPersistentObjectList;
    inner->Add(new TSigned);
    list_.Add(inner);

    // The copy must hold new objects of the same classes, keep the absent entry in place and save
    // to the same bytes.
    const std::unique_ptr<TPersistentObject> clone = list_.CreateClone();
    auto& copy = dynamic_cast<TPersistentObjectList&>(*clone);
    ASSERT_EQ(copy.Count(), 4);
    EXPECT_EQ(copy.Get(1), nullptr);
    for (int i : {0, 2, 3}) {
        EXPECT_NE(copy.Get(i), list_.Get(i));
        EXPECT_EQ(&copy.Get(i)->ClassType(), &list_.Get(i)->ClassType());
    }
    EXPECT_EQ(dynamic_cast<const TCounted&>(*copy.Get(0)).Text, "one");
    EXPECT_EQ(copy.SaveToString(), list_.SaveToString());
    // Four counted objects, two in each list.
    EXPECT_EQ(TCounted::Alive, 4);

    // The nested lists are freed with DestroyLoaded and taken out of their parents before those
    // are Cleaned.
    TPersistentObjectList::DestroyLoaded(inner);
    list_.Delete(3);
    TPersistentObjectList::DestroyLoaded(copy.Get(3));
    copy.Delete(3);
    copy.Clean();
}

TEST_F(PersistList, AddInsertDeleteAndIndexOf) {
    TCounted a, b, c;
    EXPECT_EQ(list_.Add(&a), 0);
    EXPECT_EQ(list_.Add(nullptr), 1);
    EXPECT_EQ(list_.Add(&b), 2);
    // Insert at Count appends; after both inserts the order is c, a, nil, b, c.
    list_.Insert(3, &c);
    list_.Insert(0, &c);
    EXPECT_EQ(list_.IndexOf(&c), 0);
    EXPECT_EQ(list_.IndexOf(&b), 3);
    EXPECT_EQ(list_.IndexOf(nullptr), 2);
    // With five items, index 5 is still valid for Insert, so 6 is the first bad one there, while
    // Delete and Get already fail at 5.
    for (std::int32_t bad : {-1, 6}) EXPECT_THROW(list_.Insert(bad, &a), EListError) << bad;
    for (std::int32_t bad : {-1, 5}) EXPECT_THROW(list_.Delete(bad), EListError) << bad;
    EXPECT_THROW(list_.Get(5), EListError);
    EXPECT_EQ(list_.Count(), 5);
    list_.Delete(0);
    // After Delete(0) the order is a, nil, b, c, so c is now at 3.
    EXPECT_EQ(list_.IndexOf(&c), 3);
    list_.Clear();
    EXPECT_EQ(list_.Count(), 0);
    EXPECT_EQ(list_.IndexOf(&a), -1);
    // a, b and c live until the test body returns, which is before tear-down checks for zero.
    EXPECT_EQ(TCounted::Alive, 3);
}

TEST_F(PersistList, ErrorIsTheInvalidIndexError) {
    try {
        list_.Error();
        FAIL();
    } catch (const EListError& error) {
        EXPECT_EQ(error.Message(), "Invalid list index");
    }
}

// The list's destructor leaves items alive; Clean destroys shared only once though it appears
// twice, and skips the absent entry.
TEST_F(PersistList, OnlyCleanDestroysAndAnObjectHeldTwiceOnce) {
    auto* shared = new TCounted;
    auto* single = new TCounted;
    {
        TPersistentObjectList held;
        held.Add(shared);
        held.Add(single);
    }
    EXPECT_EQ(TCounted::Alive, 2);
    list_.Add(shared);
    list_.Add(nullptr);
    list_.Add(single);
    list_.Add(shared);
    list_.Clean();
    EXPECT_EQ(list_.Count(), 0);
    EXPECT_EQ(TCounted::Alive, 0);
}

// Builds a chain of Depth lists, each holding the next, with a TCounted numbered Depth in the
// innermost, and frees the chain after saving it.
std::string NestedArchive(int Depth) {
    auto* root = new TPersistentObjectList;
    TPersistentObjectList* innermost = root;
    for (int level = 1; level < Depth; ++level) {
        auto* next = new TPersistentObjectList;
        innermost->Add(next);
        innermost = next;
    }
    innermost->Add(new TCounted(Depth, ""));
    const std::string saved = root->SaveToString();
    TPersistentObjectList::DestroyLoaded(root);
    return saved;
}

TEST_F(PersistList, NestingIsLimitedSoThatLoadingCannotExhaustTheStack) {
    TPersistentObjectList loaded;
    // Exactly kMaxLoadDepth levels still load; one level more is refused with EReadError.
    loaded.LoadFromString(NestedArchive(TPersistentObjectList::kMaxLoadDepth));
    EXPECT_EQ(TCounted::Alive, 1);
    // The chain is freed through its first entry, and Clear then empties loaded without destroying
    // anything again.
    TPersistentObjectList::DestroyLoaded(loaded.Get(0));
    loaded.Clear();

    try {
        loaded.LoadFromString(NestedArchive(TPersistentObjectList::kMaxLoadDepth + 1));
        FAIL();
    } catch (const EReadError& error) {
        EXPECT_EQ(error.Message(), "Object lists nested too deeply");
    }
    EXPECT_EQ(loaded.Count(), 0);
}

// Directly or through another list: the save stops, and the list can be
// saved again once the loop is broken.
TEST_F(PersistList, ListThatContainsItselfIsRefusedBySave) {
    TPersistentObjectList middle;
    // First pass: list_ holds itself directly; second pass: list_ holds middle, which holds list_.
    for (TPersistentObjectList* holder : {&list_, &middle}) {
        list_.Add(new TCounted);
        list_.Add(&middle);
        holder->Add(&list_);
        try {
            list_.SaveToString();
            FAIL();
        } catch (const EWriteError& error) {
            EXPECT_EQ(error.Message(), "An object list that contains itself cannot be saved");
        }
        // The message must also be present in the message table under its key.
        EXPECT_NE(korvalis::Messages::find("mypersistents.clistcontainsitself"), nullptr);
        // Breaking the loop lets the save succeed; middle is removed before Clean because it lives
        // on the stack.
        holder->Delete(holder->IndexOf(&list_));
        EXPECT_NO_THROW(list_.SaveToString());
        list_.Delete(list_.IndexOf(&middle));
        list_.Clean();
    }
}

// Cleaning destroys what the list holds, but not the list itself.
TEST_F(PersistList, ListThatContainsItselfSurvivesItsCleaning) {
    const std::vector<std::pair<const char*, void (*)(TPersistentObjectList*)>> ways{
        {"Clean",
         [](TPersistentObjectList* List) {
             List->Clean();
             EXPECT_EQ(List->Count(), 0);
             delete List;
         }},
        {"DestroyLoaded", [](TPersistentObjectList* List) {
             TPersistentObjectList::DestroyLoaded(List);
         }}};
    // With Clean, the lambda deletes the list afterwards, so Clean must not destroy the list as
    // one of its own items; with DestroyLoaded the list goes once. Both ways must destroy the
    // TCounted.
    for (const auto& [name, destroy] : ways) {
        auto* list = new TPersistentObjectList;
        list->Add(list);
        list->Add(new TCounted);
        list->Add(list);
        destroy(list);
        EXPECT_EQ(TCounted::Alive, 0) << name;
    }
}

}  // namespace
}  // namespace persisttest
