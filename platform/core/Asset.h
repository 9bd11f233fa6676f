#pragma once
// Assets: shared, engine-owned data made by designers (level descriptions,
// palettes, materials, clips, templates). Held as std::shared_ptr<T>; every
// holder sees the same object, so a change (a palette recolouring a material)
// is seen everywhere at once.
//
// Every concrete asset class declares itself with SR_ASSET(Class, Base) and lists
// its editor-set fields with VisitFields (see Fields.h).
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "Fields.h"

namespace eng {

struct AssetType {
    std::string name;
    const AssetType* parent = nullptr;
    std::shared_ptr<Asset> (*create)() = nullptr;  // null for abstract types

    bool IsA(const AssetType& other) const {
        for (const AssetType* t = this; t; t = t->parent)
            if (t == &other) return true;
        return false;
    }
    static const AssetType* Find(std::string_view name);
    static AssetType& Register(const char* name, const AssetType* parent, std::shared_ptr<Asset> (*create)());
};

class Asset {
public:
    virtual ~Asset() = default;
    static const AssetType& StaticAssetType();
    virtual const AssetType& assetType() const = 0;
    virtual void VisitFields(FieldVisitor&) {}
    // Checks the content once VisitFields has set the fields from a file (the
    // assets they name are loaded by then), reporting to `faults` what would
    // go wrong in play. Run once per file, by the game's loading and by the
    // validator alike. It changes nothing: the game goes on with the values
    // as they are, so a check reports what the game does with them.
    virtual void CheckContent(ContentFaults& faults) const { (void)faults; }

    // The path the asset was loaded from ("Velta/Palettes/Settings"), or its name
    // when made in code.
    const std::string& path() const { return m_Path; }
    void SetPath(std::string p) { m_Path = std::move(p); }
    const std::string& name() const { return m_Name; }
    void SetName(std::string n) { m_Name = std::move(n); }

private:
    std::string m_Path;
    std::string m_Name;
};

}  // namespace eng

#define SR_ASSET(Cls, Base)                                                                            \
public:                                                                                                \
    static const ::eng::AssetType& StaticAssetType() {                                                 \
        static const ::eng::AssetType& type = ::eng::AssetType::Register(                              \
            #Cls, &Base::StaticAssetType(), []() -> std::shared_ptr<::eng::Asset> {                     \
                if constexpr (!std::is_abstract_v<Cls> && std::is_default_constructible_v<Cls>)        \
                    return std::make_shared<Cls>();                                                    \
                else                                                                                   \
                    return nullptr;                                                                    \
            });                                                                                        \
        return type;                                                                                   \
    }                                                                                                  \
    const ::eng::AssetType& assetType() const override { return StaticAssetType(); }                   \
                                                                                                       \
private:
