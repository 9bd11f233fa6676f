#pragma once
// Run-time type records of components: name, parent type, factory, the moments
// a type overrides, and the operations it exposes for calls by name.
//
// Every concrete component class declares itself once with
//     SR_COMPONENT(ClassName, BaseClass)
// in its body. That gives it StaticType()/Type() and registers the record the
// first time it is used. Call-by-name operations are declared with a static
//     static void ExposeOps(eng::OpTable<ClassName>& ops) { ops.Add<&ClassName::Op>("Op"); }
// Only exposed operations can be called by a name that comes from content.
#include <any>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "Log.h"
#include "Math.h"

namespace eng {

class Component;
class Behaviour;

using OpArgs = std::span<const std::any>;

// Converts an argument given by content or code to the parameter type.
// Numbers convert between int, float and double; text converts from const char*.
template <class P>
bool ArgAs(const std::any& a, P& out) {
    if (const P* p = std::any_cast<P>(&a)) {
        out = *p;
        return true;
    }
    if constexpr (std::is_arithmetic_v<P> && !std::is_same_v<P, bool>) {
        if (auto* i = std::any_cast<int>(&a)) return out = static_cast<P>(*i), true;
        if (auto* f = std::any_cast<float>(&a)) return out = static_cast<P>(*f), true;
        if (auto* d = std::any_cast<double>(&a)) return out = static_cast<P>(*d), true;
        if (auto* l = std::any_cast<long>(&a)) return out = static_cast<P>(*l), true;
    }
    if constexpr (std::is_same_v<P, std::string>) {
        if (auto* c = std::any_cast<const char*>(&a)) return out = *c, true;
    }
    if constexpr (std::is_same_v<P, std::any>) {
        out = a;
        return true;
    }
    return false;
}

struct ExposedOp {
    std::string name;
    size_t arity = 0;
    // Returns false (after logging) when the arguments do not fit.
    bool (*call)(Behaviour& self, OpArgs args) = nullptr;
};

class TypeInfo {
public:
    std::string name;
    const TypeInfo* parent = nullptr;
    std::unique_ptr<Component> (*create)() = nullptr;  // null for abstract types
    bool hasUpdate = false;
    bool hasLateUpdate = false;
    bool hasFixedUpdate = false;
    std::vector<ExposedOp> ops;

    bool IsA(const TypeInfo& other) const {
        for (const TypeInfo* t = this; t; t = t->parent)
            if (t == &other) return true;
        return false;
    }
    // Looks the name up on this type, then on its parents.
    const ExposedOp* FindOp(std::string_view opName) const;

    // Finds a registered type by its class name, or null.
    static const TypeInfo* Find(std::string_view typeName);
    static std::vector<const TypeInfo*> All();

    template <class T, class Base>
    static TypeInfo& Register(const char* typeName);

    static TypeInfo& Root();  // the record of Component itself

private:
    static TypeInfo& Create(const char* typeName, const TypeInfo* parent);
};

template <class T>
class OpTable {
public:
    explicit OpTable(TypeInfo& t) : m_Type(t) {}

    template <auto Method>
    void Add(std::string opName) {
        m_Type.ops.push_back(Make<Method>(std::move(opName), Method));
    }

private:
    template <auto Method, class R, class C, class... P>
    static ExposedOp Make(std::string opName, R (C::*)(P...)) {
        ExposedOp op;
        op.name = std::move(opName);
        op.arity = sizeof...(P);
        op.call = [](Behaviour& self, OpArgs args) -> bool {
            return Invoke<Method, C, std::decay_t<P>...>(static_cast<C&>(static_cast<T&>(self)), args,
                                                         std::index_sequence_for<P...>{});
        };
        return op;
    }

    template <auto Method, class C, class... P, size_t... I>
    static bool Invoke(C& self, OpArgs args, std::index_sequence<I...>) {
        if (args.size() != sizeof...(P)) {
            Log::Error("Operation called with " + std::to_string(args.size()) + " arguments, expects " +
                       std::to_string(sizeof...(P)));
            return false;
        }
        std::tuple<P...> values;
        bool ok = (ArgAs(args[I], std::get<I>(values)) && ...);
        if (!ok) {
            Log::Error("Operation called with an argument of the wrong type");
            return false;
        }
        (self.*Method)(std::get<I>(values)...);
        return true;
    }

    TypeInfo& m_Type;
};

}  // namespace eng

namespace eng::detail {
template <class T>
void DescribeType(TypeInfo& t);
}

// Declares a component class. Friends DescribeType so that moments and
// ExposeOps may be private. SR_COMPONENT_NAMED gives the type another name
// for content (test types in different files that share a class name).
#define SR_COMPONENT(Cls, Base) SR_COMPONENT_NAMED(Cls, Base, #Cls)
#define SR_COMPONENT_NAMED(Cls, Base, TypeName)                                    \
public:                                                                            \
    static const ::eng::TypeInfo& StaticType() {                                   \
        static const ::eng::TypeInfo& type = [] {                                  \
            ::eng::TypeInfo& t = ::eng::TypeInfo::Register<Cls, Base>(TypeName);   \
            ::eng::detail::DescribeType<Cls>(t);                                   \
            return std::ref(t);                                                    \
        }();                                                                       \
        return type;                                                               \
    }                                                                              \
    const ::eng::TypeInfo& Type() const override { return StaticType(); }          \
    template <class>                                                               \
    friend void ::eng::detail::DescribeType(::eng::TypeInfo&);                     \
                                                                                   \
private:
