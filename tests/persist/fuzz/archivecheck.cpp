/*
 * Runs a load, save, load, save round trip over arbitrary bytes and sorts the result into the
 * three LoadOutcome cases. The test classes and TEveryValue are registered once, on the first
 * call, so archives can name them. Each load goes into its own LoadedTree, so objects created
 * before an exception are still freed.
 */
#include "archivecheck.h"

#include "persist/mypersistents.h"
#include "persisttestsupport.h"

namespace persisttest {
namespace {

// Reaches every kind of value the reader offers, lists of strings included.
class TEveryValue : public TPersistentObject {
    KORVALIS_DECLARE_CLASS(TEveryValue)

public:
    void WriteToFiler(TVirtualWriter& Writer) const override {
        Writer.WriteBoolean(Flag);
        Writer.WriteFloat(Wide);
        Writer.WriteSingle(Narrow);
        Writer.WriteListBegin();
        for (const std::string& name : Names) Writer.WriteString(name);
        Writer.WriteListEnd();
    }
    // Reads in the order WriteToFiler writes, taking strings until the reader reports the list's
    // end, so a list of any length round-trips.
    void ReadFromFiler(TVirtualReader& Reader) override {
        Flag = Reader.ReadBoolean();
        Wide = Reader.ReadFloat();
        Narrow = Reader.ReadSingle();
        Reader.ReadListBegin();
        while (!Reader.EndOfList()) Names.push_back(Reader.ReadString());
        Reader.ReadListEnd();
    }

private:
    bool Flag = false;
    Extended Wide = 0;
    float Narrow = 0;
    std::vector<std::string> Names;
};

// Frees a loaded list with everything below it, whatever the outcome.
struct LoadedTree {
    std::unique_ptr<TPersistentObjectList> list = std::make_unique<TPersistentObjectList>();
    // Items outlive a list's own destructor, so DestroyLoaded frees them together with the list.
    ~LoadedTree() { TPersistentObjectList::DestroyLoaded(list.release()); }
};

}  // namespace

LoadOutcome LoadArchive(std::string_view Data) {
    // The static initializer runs once per process, on the first call.
    static const bool registered = [] {
        RegisterTestClasses();
        RegisterClass(TEveryValue::StaticClass());
        return true;
    }();
    (void)registered;

    try {
        LoadedTree first;
        first.list->LoadFromString(std::string(Data));
        const std::string saved = first.list->SaveToString();
        LoadedTree second;
        second.list->LoadFromString(saved);
        // The first save may normalise the input, so only a second save that differs from the
        // first counts as Unstable.
        return second.list->SaveToString() == saved ? LoadOutcome::Loaded : LoadOutcome::Unstable;
    } catch (const Exception&) {
        return LoadOutcome::Refused;
    }
}

}  // namespace persisttest
