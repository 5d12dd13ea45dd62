/*
 * Saves objects through a writer made from a class reference, with the class's signature bytes
 * first, and loads them by checking those bytes and reading fields in the same order. A list
 * writes a version, then one record per entry in a tagged list. Each record names its class once
 * and refers back to it by index afterwards. On loading, the list recreates each object through
 * its registered class. Thread-local guards bound how deep lists nest on loading and refuse a list
 * that contains itself on saving. Objects a failed load created are destroyed through
 * DestroyLoaded.
 */
#include "persist/mypersistents.h"

#include <algorithm>
#include <unordered_set>

#include "persist/persiststrings.h"

namespace korvalis::persist {
namespace {

// The default stream form for the stream and string methods, and for files when neither an
// argument nor the class names one.
constexpr TVirtualWriterClass kBinaryWriter = &WriterClass<TBinaryWriter>;
constexpr TVirtualReaderClass kBinaryReader = &ReaderClass<TBinaryReader>;

// A list stored inside a list is recreated by name.
[[maybe_unused]] const bool kListRegistered =
    (RegisterClass(TPersistentObjectList::StaticClass()), true);

using ClassTable = std::vector<const TPersistentObjectClass*>;

// Counts the list loads in progress on this thread, one per nesting level.
class LoadDepthGuard {
public:
    // The check comes before the increment, so at most kMaxLoadDepth loads nest. The one after
    // that throws, and since its destructor never runs the count stays unchanged.
    LoadDepthGuard() {
        if (depth() >= TPersistentObjectList::kMaxLoadDepth) {
            throw EReadError(CListsNestedTooDeeply.text());
        }
        ++depth();
    }
    ~LoadDepthGuard() { --depth(); }
    LoadDepthGuard(const LoadDepthGuard&) = delete;
    LoadDepthGuard& operator=(const LoadDepthGuard&) = delete;

private:
    static int& depth() {
        thread_local int level = 0;
        return level;
    }
};

// Marks a list as being written on this thread, so that a list reached
// again from inside itself is refused instead of written without end.
class WritingGuard {
public:
    explicit WritingGuard(const TPersistentObjectList& List) : FList(List) {
        // insert fails only when this list is already being written further up the same call
        // chain. A list held twice side by side is allowed, since the destructor removes it once
        // its write ends.
        if (!writing().insert(&List).second) throw EWriteError(CListContainsItself.text());
    }
    ~WritingGuard() { writing().erase(&FList); }
    WritingGuard(const WritingGuard&) = delete;
    WritingGuard& operator=(const WritingGuard&) = delete;

private:
    static std::unordered_set<const TPersistentObjectList*>& writing() {
        thread_local std::unordered_set<const TPersistentObjectList*> lists;
        return lists;
    }
    const TPersistentObjectList& FList;
};

[[noreturn]] void brokenArchive() { throw Exception(CBrokenObjectListArchive.text()); }

}  // namespace

// TPersistentObject

void TPersistentObject::Assign(const TPersistent* Source) {
    const auto* same = dynamic_cast<const TPersistentObject*>(Source);
    // Class references are compared by address, so a descendant or ancestor instance is not copied
    // this way.
    if (same == nullptr || &same->ClassType() != &ClassType()) {
        TPersistent::Assign(Source);
        return;
    }
    // The copy goes through SaveToStream and LoadFromStream, signature included, so it holds
    // exactly what WriteToFiler writes.
    TStringStream stream;
    same->SaveToStream(stream);
    stream.SetPosition(0);
    LoadFromStream(stream);
}

std::unique_ptr<TPersistentObject> TPersistentObject::CreateClone() const {
    std::unique_ptr<TPersistentObject> clone = ClassType().Create();
    try {
        clone->Assign(this);
    } catch (...) {
        // DestroyLoaded, not the unique_ptr, so that objects a partly loaded list clone already
        // created are destroyed too.
        TPersistentObjectList::DestroyLoaded(clone.release());
        throw;
    }
    return clone;
}

void TPersistentObject::WriteToFiler(TVirtualWriter&) const {}

void TPersistentObject::ReadFromFiler(TVirtualReader&) {}

void TPersistentObject::SaveToStream(TStream& Stream, TVirtualWriterClass WriterClass) const {
    // The signature goes out untagged through Write, even when empty, ahead of the tagged fields.
    const auto writer = (WriterClass != nullptr ? WriterClass : kBinaryWriter)(Stream, *this);
    const std::string signature = ClassType().FileSignature();
    writer->Write(signature.data(), static_cast<std::int32_t>(signature.size()));
    WriteToFiler(*writer);
}

void TPersistentObject::LoadFromStream(TStream& Stream, TVirtualReaderClass ReaderClass) {
    const auto reader = (ReaderClass != nullptr ? ReaderClass : kBinaryReader)(Stream, *this);
    const std::string signature = ClassType().FileSignature();
    if (!signature.empty()) {
        std::string found(signature.size(), '\0');
        try {
            reader->Read(found.data(), static_cast<std::int32_t>(found.size()));
        } catch (const EReadError&) {
            // A short stream becomes a signature mismatch, so the caller sees
            // EInvalidFileSignature rather than EReadError.
            found.clear();  // the stream ended inside the signature
        }
        if (found != signature) throw EInvalidFileSignature(CInvalidFileSignature.text());
    }
    ReadFromFiler(*reader);
}

void TPersistentObject::SaveToFile(const std::string& FileName,
                                   TVirtualWriterClass WriterClass) const {
    TReplacingFileStream stream(FileName);
    // Commit is reached only when SaveToStream returned without throwing.
    SaveToStream(stream, WriterClass != nullptr ? WriterClass : ClassType().FileVirtualWriter());
    stream.Commit();
}

void TPersistentObject::LoadFromFile(const std::string& FileName, TVirtualReaderClass ReaderClass) {
    TFileStream stream(FileName, TFileMode::fmOpenReadShareDenyWrite);
    LoadFromStream(stream, ReaderClass != nullptr ? ReaderClass : ClassType().FileVirtualReader());
}

std::string TPersistentObject::SaveToString(TVirtualWriterClass WriterClass) const {
    TStringStream stream;
    SaveToStream(stream, WriterClass);
    return stream.DataString();
}

void TPersistentObject::LoadFromString(const std::string& Data, TVirtualReaderClass ReaderClass) {
    TStringStream stream(Data);
    LoadFromStream(stream, ReaderClass);
}

void TPersistentObject::RaiseFilerException(std::int32_t ArchiveVersion) const {
    throw EFilerException(ClassName() + CUnknownArchiveVersion.text() +
                          std::to_string(ArchiveVersion));
}

// TPersistentObjectList

void TPersistentObjectList::Error() const { throw EListError(CListIndexError.text()); }

void TPersistentObjectList::AfterObjectCreatedByReader(TObject*) {}

std::int32_t TPersistentObjectList::Add(TObject* Item) { return FList.Add(Item); }

void TPersistentObjectList::Delete(std::int32_t Index) { FList.Delete(Index); }

void TPersistentObjectList::Insert(std::int32_t Index, TObject* Item) { FList.Insert(Index, Item); }

void TPersistentObjectList::Clear() { FList.Clear(); }

// DestroyEntries already empties FList; Clear still runs so that an override of Clear sees the
// clean.
void TPersistentObjectList::Clean() {
    DoClean();
    Clear();
}

std::int32_t TPersistentObjectList::IndexOf(const TObject* Item) const {
    return FList.IndexOf(Item);
}

void TPersistentObjectList::DoClean() {
    // Plain delete, so a nested list's own entries are left alive, unlike DestroyLoaded.
    DestroyEntries([](TObject* Obj) { delete Obj; });
}

// The entries leave the list before any is destroyed, so a destructor that
// looks at the list finds it empty; an object held twice goes once, and a
// list that holds itself is not destroyed by its own cleaning.
void TPersistentObjectList::DestroyEntries(void (*Destroy)(TObject*)) {
    std::vector<TObject*> items;
    items.reserve(static_cast<std::size_t>(FList.Count()));
    for (std::int32_t i = 0; i < FList.Count(); ++i) items.push_back(FList.Get(i));
    FList.Clear();
    std::unordered_set<TObject*> destroyed;
    for (TObject* item : items) {
        // Null entries are skipped, a duplicate pointer is destroyed once, and the list itself is
        // never destroyed.
        if (item != nullptr && item != this && destroyed.insert(item).second) Destroy(item);
    }
}

void TPersistentObjectList::DestroyLoaded(TObject* Obj) {
    if (auto* list = dynamic_cast<TPersistentObjectList*>(Obj))
        list->DestroyEntries(&DestroyLoaded);
    delete Obj;
}

void TPersistentObjectList::WriteToFiler(TVirtualWriter& Writer) const {
    const WritingGuard guard(*this);
    // Each list, nested ones included, has its own class table. Entries of classes TFoo, TBar,
    // TFoo are written as "TFoo", "TBar", then 0, each followed by the object's own data.
    ClassTable classes;
    // Archive version 0, the only one ReadFromFilerWithEvent accepts.
    Writer.WriteInteger(0);
    Writer.WriteListBegin();
    const std::int32_t count = Count();
    for (std::int32_t i = 0; i < count; ++i) WriteEntry(Writer, FList.Get(i), classes);
    Writer.WriteListEnd();
}

// An entry that is not a persistent object has nothing a later load could
// make it from, so the save stops rather than leave a hole in the archive.
void TPersistentObjectList::WriteEntry(TVirtualWriter& Writer, const TObject* Item,
                                       ClassTable& Classes) const {
    if (Item == nullptr) {
        // An absent entry is a Boolean followed by the integer 0.
        Writer.WriteBoolean(false);
        Writer.WriteInteger(0);
        return;
    }
    const auto* object = dynamic_cast<const TPersistentObject*>(Item);
    if (object == nullptr) {
        // Records written before this point stay in the stream.
        throw EWriteError(FormatMessage(CNotPersistentObject.text(), {Item->ClassName()}));
    }
    const TPersistentObjectClass& objectClass = object->ClassType();
    const auto known = std::find(Classes.begin(), Classes.end(), &objectClass);
    if (known != Classes.end()) {
        Writer.WriteInteger(static_cast<std::int32_t>(known - Classes.begin()));
    } else {
        // The class is added to the table before its data, as ReadEntry does, so indexes match on
        // both sides.
        Classes.push_back(&objectClass);
        Writer.WriteString(objectClass.ClassName());
    }
    object->WriteToFiler(Writer);
}

void TPersistentObjectList::ReadFromFiler(TVirtualReader& Reader) {
    // Objects inside a nested list get that list's own AfterObjectCreatedByReader, not this event,
    // because the nested list's ReadFromFiler supplies its own.
    ReadFromFilerWithEvent(Reader, [this](TObject* Sender) { AfterObjectCreatedByReader(Sender); });
}

void TPersistentObjectList::ReadFromFilerWithEvent(TVirtualReader& Reader,
                                                   const TNotifyEvent& AfterSenderObjectCreated) {
    const LoadDepthGuard guard;
    ClassTable classes;
    // The old entries are destroyed before the version is checked, so a load that fails leaves
    // only the objects it had added so far.
    Clean();
    const std::int32_t version = Reader.ReadInteger();
    if (version != 0) RaiseFilerException(version);
    Reader.ReadListBegin();
    while (!Reader.EndOfList()) {
        // Each record must start with a tag that ReadEntry handles; any other tag before the list
        // end aborts the load.
        if (!ReadEntry(Reader, AfterSenderObjectCreated, classes)) brokenArchive();
    }
    Reader.ReadListEnd();
}

bool TPersistentObjectList::ReadEntry(TVirtualReader& Reader,
                                      const TNotifyEvent& AfterSenderObjectCreated,
                                      ClassTable& Classes) {
    // NextValue only looks at the tag; the Read call in each case consumes it.
    switch (Reader.NextValue()) {
        case TValueType::vaInt8:
        case TValueType::vaInt16:
        case TValueType::vaInt32: {
            const std::int32_t number = Reader.ReadInteger();
            // Only indexes of classes already named earlier in this list are valid.
            if (number < 0 || number >= static_cast<std::int32_t>(Classes.size())) {
                ListIndexError(number);
            }
            ReadObject(Reader, *Classes[static_cast<std::size_t>(number)],
                       AfterSenderObjectCreated);
            return true;
        }
        case TValueType::vaString:
        case TValueType::vaLString: {
            const TPersistentClass& found = FindClass(Reader.ReadString());
            const auto* objectClass = dynamic_cast<const TPersistentObjectClass*>(&found);
            if (objectClass == nullptr) {
                throw EReadError(FormatMessage(CNotPersistentClass.text(), {found.ClassName()}));
            }
            // The class is added to the table before the object reads its data, matching the order
            // in which WriteEntry fills its table.
            Classes.push_back(objectClass);
            ReadObject(Reader, *objectClass, AfterSenderObjectCreated);
            return true;
        }
        case TValueType::vaFalse:
        case TValueType::vaTrue:
            // Only an absent entry is stored this way; a number would stand
            // for an object of the saving process, which means nothing here.
            Reader.ReadBoolean();
            // Any number other than 0 means the archive is broken.
            if (Reader.ReadInteger() != 0) brokenArchive();
            Add(nullptr);
            return true;
        default:
            return false;
    }
}

void TPersistentObjectList::ReadObject(TVirtualReader& Reader, const TPersistentObjectClass& Class,
                                       const TNotifyEvent& AfterSenderObjectCreated) {
    std::unique_ptr<TPersistentObject> object = Class.Create();
    try {
        // The event runs before the object reads its data.
        if (AfterSenderObjectCreated) AfterSenderObjectCreated(object.get());
        object->ReadFromFiler(Reader);
    } catch (...) {
        DestroyLoaded(object.release());
        throw;
    }
    // The pointer is released only after Add returns, so if Add throws the object is still freed
    // by the unique_ptr.
    Add(object.get());
    object.release();
}

}  // namespace korvalis::persist
