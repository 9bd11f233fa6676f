/*
 * Holds the table of component type records, each linked to its parent type, and answers lookups
 * by type name and by operation name.
 */
#include "TypeInfo.h"

#include <deque>
#include <unordered_map>

namespace eng {
namespace {
struct TypeTable {
    std::deque<TypeInfo> records;  // deque: records never move
    std::unordered_map<std::string, const TypeInfo*> byName;
};
TypeTable& Table() {
    // Built on first use, so types can register during the static initialisation of other source
    // files.
    static TypeTable t;
    return t;
}
}  // namespace

TypeInfo& TypeInfo::Root() {
    static TypeInfo& root = [] () -> TypeInfo& {
        TypeInfo& r = Table().records.emplace_back();
        r.name = "Component";
        Table().byName.emplace(r.name, &r);
        return r;
    }();
    return root;
}

TypeInfo& TypeInfo::Create(const char* typeName, const TypeInfo* parent) {
    TypeInfo& t = Table().records.emplace_back();
    t.name = typeName;
    t.parent = parent;
    // emplace leaves an existing name alone; the second type still gets its record and shows up in
    // All().
    if (!Table().byName.emplace(t.name, &t).second)
        Log::Warning(std::string("Two component types are named ") + typeName + "; content finds the first");
    return t;
}

const TypeInfo* TypeInfo::Find(std::string_view typeName) {
    auto it = Table().byName.find(std::string(typeName));
    return it == Table().byName.end() ? nullptr : it->second;
}

std::vector<const TypeInfo*> TypeInfo::All() {
    std::vector<const TypeInfo*> out;
    for (const TypeInfo& t : Table().records) out.push_back(&t);
    return out;
}

const ExposedOp* TypeInfo::FindOp(std::string_view opName) const {
    // Nearest type first, so an operation hides one of the same name on a parent.
    for (const TypeInfo* t = this; t; t = t->parent)
        for (const ExposedOp& op : t->ops)
            if (op.name == opName) return &op;
    return nullptr;
}

}  // namespace eng
