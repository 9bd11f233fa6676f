#pragma once
// Editor-set fields: components, assets and plain records list their fields
// once, by name, and any FieldVisitor (the content loader, the validator, a
// debug dump) walks them.
//
//     void VisitFields(eng::FieldVisitor& v) override {
//         Base::VisitFields(v);            // fields of the base class first
//         v("m_Speed", m_Speed);           // float
//         v("m_Target", m_Target);         // eng::Ref<eng::Transform>
//         v("m_Points", m_Points);         // std::vector<eng::Vector3>
//         v("m_Config", m_Config);         // a record with VisitFields of its own
//         v("m_Level", m_Level);           // std::shared_ptr<LevelObject> (an asset)
//         v("m_Kind", m_Kind);             // an enum with EnumEntries (below)
//     }
//
// A field that content does not set keeps the default its member initialiser gives.
// Enumerations are named by providing, next to the enum,
//     std::span<const eng::EnumEntry> EnumEntries(MyEnum);
// (found by argument-dependent lookup). List elements are visited with a null name.
#include <cstdint>
#include <limits>
#include <memory>
#include <span>
#include <string>
#include <type_traits>
#include <vector>

#include "Handle.h"
#include "Math.h"
#include "TypeInfo.h"

namespace eng {

class FieldVisitor;
class Object;
class Asset;
struct AssetType;

struct EnumEntry {
    const char* name;
    int32_t value;
};

template <class E>
concept NamedEnum = std::is_enum_v<E> && requires(E e) {
    { EnumEntries(e) } -> std::convertible_to<std::span<const EnumEntry>>;
};

template <class T>
concept FieldRecord = std::is_class_v<T> && requires(T& t, FieldVisitor& v) { t.VisitFields(v); };

class ListAccess {
public:
    virtual ~ListAccess() = default;
    virtual size_t Size() const = 0;
    virtual void Resize(size_t n) = 0;
    // Visits element i with a null field name.
    virtual void VisitElement(FieldVisitor& v, size_t i) = 0;
    // Fixed-size arrays refuse Resize to another size.
    virtual bool FixedSize() const { return false; }
};

class RecordAccess {
public:
    virtual ~RecordAccess() = default;
    virtual void VisitFields(FieldVisitor& v) = 0;
};

// A reference to a scene object (componentType null) or to a component of a type.
class RefAccess {
public:
    virtual ~RefAccess() = default;
    virtual Handle Get() const = 0;
    virtual void Set(Handle h) = 0;
    virtual const TypeInfo* componentType() const = 0;
};

// A reference to a shared asset of a given asset type.
class AssetAccess {
public:
    virtual ~AssetAccess() = default;
    virtual std::shared_ptr<Asset> Get() const = 0;
    // False when the asset is not of the field's type.
    virtual bool Set(std::shared_ptr<Asset> a) = 0;
    virtual const AssetType& assetType() const = 0;
};

class FieldVisitor {
public:
    virtual ~FieldVisitor() = default;

    virtual void Bool(const char* name, bool& v) = 0;
    virtual void Int(const char* name, int32_t& v) = 0;
    virtual void Float(const char* name, float& v) = 0;
    virtual void Double(const char* name, double& v) = 0;
    virtual void String(const char* name, std::string& v) = 0;
    virtual void Vec2(const char* name, Vector2& v) = 0;
    virtual void Vec3(const char* name, Vector3& v) = 0;
    virtual void Vec4(const char* name, Vector4& v) = 0;
    // Rotations are written in content as Euler degrees.
    virtual void Rotation(const char* name, Quaternion& v) = 0;
    virtual void Colour(const char* name, Color& v) = 0;
    virtual void Enum(const char* name, int32_t& value, std::span<const EnumEntry> entries) = 0;
    virtual void List(const char* name, ListAccess& list) = 0;
    virtual void Record(const char* name, RecordAccess& record) = 0;
    virtual void ObjectRef(const char* name, RefAccess& ref) = 0;
    virtual void AssetRef(const char* name, AssetAccess& asset) = 0;
    // Limits the next field visited: a number must lie in [min, max], each
    // component of a vector too, a list's length too (v.Range(0, 200);
    // v("m_BotCount", m_BotCount);). Content outside the range is refused and
    // the field keeps its default. Visitors that do not check values ignore it.
    virtual void Range(double min, double max) { (void)min, (void)max; }
    // A maximum no field of the engine's number types goes past: a range up
    // to it only has a minimum (v.Range(0, FieldVisitor::kNoMax)).
    static constexpr double kNoMax = std::numeric_limits<float>::max();
    // The next field, a text, names an operation called by name on the object
    // of the reference field visited just before it (a button's click, an
    // entry of a call list). Visitors that check content look it up among
    // the operations that object's components expose.
    virtual void Operation() {}

    template <class T>
    void operator()(const char* name, T& value);
};

// Where an asset or a component reports what is wrong with its content once
// its fields are read (Asset::CheckContent, Component::CheckContent): what no
// single field's kind or range can say, like a list entry naming a template of
// the wrong sort. The loader binds it to the file being read and to the
// object's "fields", so a fault names its field by a JSON pointer under them
// ("/m_MeshName", "/platformConfigs/1/platformObj"; "" for the fields as a
// whole) and comes out as every content fault does, "file#/pointer: message",
// in the game's log and in the validator's report alike.
class ContentFaults {
public:
    virtual ~ContentFaults() = default;
    virtual void Add(const std::string& field, const std::string& message) = 0;
};

// ---- dispatch

namespace fields_detail {

template <class T>
struct IsVector : std::false_type {};
template <class T, class A>
struct IsVector<std::vector<T, A>> : std::true_type {};

template <class T>
struct IsRef : std::false_type {};
template <class T>
struct IsRef<Ref<T>> : std::true_type {
    using Target = T;
};

template <class T>
struct IsSharedPtr : std::false_type {};
template <class T>
struct IsSharedPtr<std::shared_ptr<T>> : std::true_type {
    using Target = T;
};

template <class T>
class VectorAccess final : public ListAccess {
public:
    explicit VectorAccess(std::vector<T>& v) : m_V(v) {}
    size_t Size() const override { return m_V.size(); }
    void Resize(size_t n) override { m_V.resize(n); }
    void VisitElement(FieldVisitor& v, size_t i) override {
        if constexpr (std::is_same_v<T, bool>) {
            bool b = m_V[i];
            v(nullptr, b);
            m_V[i] = b;
        } else {
            v(nullptr, m_V[i]);
        }
    }

private:
    std::vector<T>& m_V;
};

template <class T>
class RecordOf final : public RecordAccess {
public:
    explicit RecordOf(T& t) : m_T(t) {}
    void VisitFields(FieldVisitor& v) override { m_T.VisitFields(v); }

private:
    T& m_T;
};

template <class T>
class RefOf final : public RefAccess {
public:
    explicit RefOf(Ref<T>& r) : m_R(r) {}
    Handle Get() const override { return m_R.handle(); }
    void Set(Handle h) override { m_R = Ref<T>(static_cast<T*>(Registry::Resolve(h))); }
    const TypeInfo* componentType() const override {
        if constexpr (std::is_same_v<T, Object>)
            return nullptr;
        else
            return &T::StaticType();
    }

private:
    Ref<T>& m_R;
};

template <class T>
class AssetOf final : public AssetAccess {
public:
    explicit AssetOf(std::shared_ptr<T>& a) : m_A(a) {}
    std::shared_ptr<Asset> Get() const override { return m_A; }
    bool Set(std::shared_ptr<Asset> a) override {
        if (!a) {
            m_A.reset();
            return true;
        }
        auto typed = std::dynamic_pointer_cast<T>(a);
        if (!typed) return false;
        m_A = std::move(typed);
        return true;
    }
    const AssetType& assetType() const override { return T::StaticAssetType(); }

private:
    std::shared_ptr<T>& m_A;
};

}  // namespace fields_detail

template <class T>
void FieldVisitor::operator()(const char* name, T& value) {
    using namespace fields_detail;
    if constexpr (std::is_same_v<T, bool>) {
        Bool(name, value);
    } else if constexpr (std::is_same_v<T, int32_t>) {
        Int(name, value);
    } else if constexpr (std::is_same_v<T, float>) {
        Float(name, value);
    } else if constexpr (std::is_same_v<T, double>) {
        Double(name, value);
    } else if constexpr (std::is_same_v<T, std::string>) {
        String(name, value);
    } else if constexpr (std::is_same_v<T, Vector2>) {
        Vec2(name, value);
    } else if constexpr (std::is_same_v<T, Vector3>) {
        Vec3(name, value);
    } else if constexpr (std::is_same_v<T, Vector4>) {
        Vec4(name, value);
    } else if constexpr (std::is_same_v<T, Quaternion>) {
        Rotation(name, value);
    } else if constexpr (std::is_same_v<T, Color>) {
        Colour(name, value);
    } else if constexpr (NamedEnum<T>) {
        int32_t raw = static_cast<int32_t>(value);
        Enum(name, raw, EnumEntries(value));
        value = static_cast<T>(raw);
    } else if constexpr (IsVector<T>::value) {
        VectorAccess<typename T::value_type> access(value);
        List(name, access);
    } else if constexpr (IsRef<T>::value) {
        RefOf<typename IsRef<T>::Target> access(value);
        ObjectRef(name, access);
    } else if constexpr (IsSharedPtr<T>::value) {
        AssetOf<typename IsSharedPtr<T>::Target> access(value);
        AssetRef(name, access);
    } else if constexpr (FieldRecord<T>) {
        RecordOf<T> access(value);
        Record(name, access);
    } else {
        static_assert(sizeof(T) == 0, "this field type cannot be set from content");
    }
}

}  // namespace eng
