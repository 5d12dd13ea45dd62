// The class layer under the persistence framework: class references that
// carry a class's name (and, for persistent objects, its virtual
// constructor), the root class TObject, TPersistent with Assign/AssignTo, a
// list of references and the class registry that loading finds classes in.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace korvalis::persist {

// A reference to a class. There is one instance per class, made by
// KORVALIS_DECLARE_CLASS, so two objects are of the same class exactly when
// their ClassType() is the same instance.
class TClass {
public:
    explicit TClass(std::string_view Name) : FClassName(Name) {}
    virtual ~TClass() = default;
    TClass(const TClass&) = delete;
    TClass& operator=(const TClass&) = delete;

    const std::string& ClassName() const { return FClassName; }

private:
    std::string FClassName;
};

// A reference to TPersistent or a descendant: what the registry holds.
class TPersistentClass : public TClass {
public:
    using TClass::TClass;
};

// The class reference type that KORVALIS_DECLARE_CLASS makes for a class T
// whose family's reference type is Reference; families with a virtual
// constructor specialise it.
template <class T, class Reference>
struct ClassReferenceOf {
    using type = Reference;
};

// Gives a class its own class reference under its own name. Every class of
// the TObject family declares it first thing in its body; a class that does
// not would pass for its parent in class comparisons, in the archive and
// when it is made by name.
#define KORVALIS_DECLARE_CLASS(Name)                                                              \
public:                                                                                           \
    static const ClassReference& StaticClass() {                                                  \
        static const ::korvalis::persist::ClassReferenceOf<Name, ClassReference>::type reference{ \
            #Name};                                                                               \
        return reference;                                                                         \
    }                                                                                             \
    const ClassReference& ClassType() const override { return StaticClass(); }                    \
                                                                                                  \
private:

// The root class: every object that a list may hold.
class TObject {
public:
    using ClassReference = TClass;

    TObject() = default;
    virtual ~TObject() = default;
    TObject(const TObject&) = delete;
    TObject& operator=(const TObject&) = delete;

    static const TClass& StaticClass();
    virtual const TClass& ClassType() const { return StaticClass(); }
    const std::string& ClassName() const { return ClassType().ClassName(); }
};

// A method called with the object it concerns; may be empty.
using TNotifyEvent = std::function<void(TObject* Sender)>;

class TPersistent : public TObject {
public:
    using ClassReference = TPersistentClass;
    KORVALIS_DECLARE_CLASS(TPersistent)

public:
    // Copies Source into this object; by default the source decides through
    // AssignTo. An absent Source raises EConvertError.
    virtual void Assign(const TPersistent* Source);

protected:
    // Copies this object into Dest; by default it cannot and raises
    // EConvertError.
    virtual void AssignTo(TPersistent& Dest) const;
    [[noreturn]] void AssignError(const TPersistent* Source) const;
};

// Raises EListError for an index outside a list.
[[noreturn]] void ListIndexError(std::int32_t Index);

// References to objects in order; absent (null) entries are allowed. The
// list never destroys what it refers to.
class TList {
public:
    std::int32_t Count() const { return static_cast<std::int32_t>(FItems.size()); }
    TObject* Get(std::int32_t Index) const;
    std::int32_t Add(TObject* Item);
    // Index 0 to Count; anything else raises EListError.
    void Insert(std::int32_t Index, TObject* Item);
    void Delete(std::int32_t Index);
    std::int32_t IndexOf(const TObject* Item) const;
    void Clear() { FItems.clear(); }

private:
    void CheckIndex(std::int32_t Index, std::int32_t Limit) const;

    std::vector<TObject*> FItems;
};

// Registers a class under its name (any case). Registering the same class
// again changes nothing; another class under a taken name raises Exception.
void RegisterClass(const TPersistentClass& Class);

// The class registered under Name (any case); EClassNotFound when none is.
const TPersistentClass& FindClass(std::string_view Name);

}  // namespace korvalis::persist
