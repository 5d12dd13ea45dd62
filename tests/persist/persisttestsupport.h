// Fixtures shared by the persistence tests: byte strings written in hex,
// streams that record or refuse, and small persistent classes.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "persist/mypersistents.h"

namespace persisttest {

using namespace korvalis::persist;

// "02 00 00 00 7F" as bytes.
std::string Hex(std::string_view Text);
// Bytes as "02 00 00 00 7F", for readable failures.
std::string ToHex(std::string_view Bytes);

// A string stream that keeps every Write call's bytes apart.
class RecordingStream : public TStringStream {
public:
    std::int32_t Write(const void* Buf, std::int32_t Count) override;
    std::vector<std::string> Writes;
};

// A stream that takes only Capacity bytes, like a full disk.
class FullStream : public TStringStream {
public:
    explicit FullStream(std::int64_t Capacity) : FCapacity(Capacity) {}
    std::int32_t Write(const void* Buf, std::int32_t Count) override;

private:
    std::int64_t FCapacity;
};

// A persistent class that counts its live instances and carries two fields.
class TCounted : public TPersistentObject {
    KORVALIS_DECLARE_CLASS(TCounted)

public:
    TCounted() { ++Alive; }
    TCounted(std::int32_t Number, std::string Text) : TCounted() {
        this->Number = Number;
        this->Text = std::move(Text);
    }
    ~TCounted() override { --Alive; }

    void WriteToFiler(TVirtualWriter& Writer) const override;
    void ReadFromFiler(TVirtualReader& Reader) override;

    std::int32_t Number = 0;
    std::string Text;
    static inline int Alive = 0;
};

// A descendant of TCounted, for assignment between related classes.
class TCountedChild : public TCounted {
    KORVALIS_DECLARE_CLASS(TCountedChild)
};

// A class whose saved data starts with a signature.
class TSigned : public TPersistentObject {
    KORVALIS_DECLARE_CLASS(TSigned)

public:
    static std::string FileSignature() { return std::string("KVS\0\xFF", 5); }
    void WriteToFiler(TVirtualWriter& Writer) const override { Writer.WriteInteger(Value); }
    void ReadFromFiler(TVirtualReader& Reader) override { Value = Reader.ReadInteger(); }

    std::int32_t Value = 0;
};

// A class whose own data is one integer that it refuses to read when it is
// negative, after reading it.
class TPicky : public TCounted {
    KORVALIS_DECLARE_CLASS(TPicky)

public:
    void WriteToFiler(TVirtualWriter& Writer) const override { Writer.WriteInteger(Number); }
    void ReadFromFiler(TVirtualReader& Reader) override;
};

// A persistent class outside the persistent-object family.
class TPlainPersistent : public TPersistent {
    KORVALIS_DECLARE_CLASS(TPlainPersistent)
};

// An object that is not persistent at all.
class TPlainObject : public TObject {
    KORVALIS_DECLARE_CLASS(TPlainObject)
};

// Registers the test classes (again is harmless).
void RegisterTestClasses();

}  // namespace persisttest
