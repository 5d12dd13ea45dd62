// Objects that save themselves to a stream, a file or a string and load
// themselves back, and a list that saves objects of different classes in
// one archive and recreates them by class name on loading.
//
// A descendant of TPersistentObject declares KORVALIS_DECLARE_CLASS, writes
// its fields in WriteToFiler and reads exactly those, in the same order, in
// ReadFromFiler. It may hide the static FileSignature, FileVirtualWriter and
// FileVirtualReader to change what its class answers. To be stored in a
// list it is registered with RegisterClass before such a list is loaded.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "persist/binaryfiler.h"
#include "persist/persistclasses.h"
#include "persist/persistexceptions.h"

namespace korvalis::persist {

class EInvalidFileSignature : public Exception {
    using Exception::Exception;
};
class EFilerException : public Exception {
    using Exception::Exception;
};

class TPersistentObject;

// The operations through which the framework saves and loads an object.
class IPersistentObject {
public:
    virtual void WriteToFiler(TVirtualWriter& Writer) const = 0;
    virtual void ReadFromFiler(TVirtualReader& Reader) = 0;

protected:
    ~IPersistentObject() = default;
};

// A reference to TPersistentObject or a descendant: its virtual constructor
// and what the class answers without an instance.
class TPersistentObjectClass : public TPersistentClass {
public:
    using TPersistentClass::TPersistentClass;

    virtual std::unique_ptr<TPersistentObject> Create() const = 0;
    // Raw bytes in front of the saved data; empty for none.
    virtual std::string FileSignature() const = 0;
    // The stream form that files of the class are saved and loaded in.
    virtual TVirtualWriterClass FileVirtualWriter() const = 0;
    virtual TVirtualReaderClass FileVirtualReader() const = 0;
};

template <class T>
class TPersistentObjectClassOf final : public TPersistentObjectClass {
public:
    using TPersistentObjectClass::TPersistentObjectClass;

    std::unique_ptr<TPersistentObject> Create() const override { return std::make_unique<T>(); }
    std::string FileSignature() const override { return T::FileSignature(); }
    TVirtualWriterClass FileVirtualWriter() const override { return T::FileVirtualWriter(); }
    TVirtualReaderClass FileVirtualReader() const override { return T::FileVirtualReader(); }
};

template <class T>
struct ClassReferenceOf<T, TPersistentObjectClass> {
    using type = TPersistentObjectClassOf<T>;
};

class TPersistentObject : public TPersistent, public IPersistentObject {
public:
    using ClassReference = TPersistentObjectClass;
    KORVALIS_DECLARE_CLASS(TPersistentObject)

public:
    static std::string FileSignature() { return {}; }
    static TVirtualWriterClass FileVirtualWriter() { return &WriterClass<TBinaryWriter>; }
    static TVirtualReaderClass FileVirtualReader() { return &ReaderClass<TBinaryReader>; }

    // From an object of exactly this class, a copy through the binary form;
    // anything else goes to TPersistent::Assign.
    void Assign(const TPersistent* Source) override;
    // A new object of this class holding a copy of this one.
    std::unique_ptr<TPersistentObject> CreateClone() const;

    void WriteToFiler(TVirtualWriter& Writer) const override;
    void ReadFromFiler(TVirtualReader& Reader) override;

    // Without a class, the stream and string forms use the binary form and
    // the file forms the class's FileVirtualWriter / FileVirtualReader. The
    // stream is used from its position and left open. SaveToFile replaces
    // the file only once the whole save has succeeded; a save that fails
    // leaves the old file as it was (TReplacingFileStream).
    void SaveToStream(TStream& Stream, TVirtualWriterClass WriterClass = nullptr) const;
    void LoadFromStream(TStream& Stream, TVirtualReaderClass ReaderClass = nullptr);
    void SaveToFile(const std::string& FileName, TVirtualWriterClass WriterClass = nullptr) const;
    void LoadFromFile(const std::string& FileName, TVirtualReaderClass ReaderClass = nullptr);
    std::string SaveToString(TVirtualWriterClass WriterClass = nullptr) const;
    void LoadFromString(const std::string& Data, TVirtualReaderClass ReaderClass = nullptr);

    // EFilerException "<class name> : unknown archive version <n>".
    [[noreturn]] void RaiseFilerException(std::int32_t ArchiveVersion) const;
};

// A list of references to objects, absent entries allowed. The list does not
// own its entries: Clear, Delete and destroying the list leave the objects
// alive; Clean destroys them. Loading starts with Clean, and the objects it
// creates are held like any others.
class TPersistentObjectList : public TPersistentObject {
    KORVALIS_DECLARE_CLASS(TPersistentObjectList)

public:
    // Raises EListError "Invalid list index".
    [[noreturn]] virtual void Error() const;
    // Called by loading with each object it creates, before the object reads
    // its own data.
    virtual void AfterObjectCreatedByReader(TObject* Sender);

    virtual std::int32_t Add(TObject* Item);
    virtual void Delete(std::int32_t Index);
    virtual void Insert(std::int32_t Index, TObject* Item);
    virtual void Clear();
    virtual void Clean();
    virtual std::int32_t IndexOf(const TObject* Item) const;

    std::int32_t Count() const { return FList.Count(); }
    TObject* Get(std::int32_t Index) const { return FList.Get(Index); }

    void WriteToFiler(TVirtualWriter& Writer) const override;
    void ReadFromFiler(TVirtualReader& Reader) override;
    void ReadFromFilerWithEvent(TVirtualReader& Reader,
                                const TNotifyEvent& AfterSenderObjectCreated);

    // Destroys an object, and for a list everything it holds, nested lists
    // included. For what a load made: a failed load's objects, or a loaded
    // tree that is done with, are reachable from nowhere else.
    static void DestroyLoaded(TObject* Obj);

    // How deep lists may be nested in a loaded archive; deeper ones are
    // refused so that a crafted archive cannot exhaust the stack.
    static constexpr int kMaxLoadDepth = 1000;

protected:
    // Destroys every held object once, from first to last.
    void DoClean();

private:
    void WriteEntry(TVirtualWriter& Writer, const TObject* Item,
                    std::vector<const TPersistentObjectClass*>& Classes) const;
    // Reads one record; false at a tag that no record starts with.
    bool ReadEntry(TVirtualReader& Reader, const TNotifyEvent& AfterSenderObjectCreated,
                   std::vector<const TPersistentObjectClass*>& Classes);
    void ReadObject(TVirtualReader& Reader, const TPersistentObjectClass& Class,
                    const TNotifyEvent& AfterSenderObjectCreated);
    void DestroyEntries(void (*Destroy)(TObject*));

    TList FList;
};

}  // namespace korvalis::persist
