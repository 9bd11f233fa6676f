#pragma once
// Multicast callbacks with (object, operation) identity.
//
// A Callback bound with Bind<&T::Op>(obj) compares equal to any other binding of
// the same object and operation, so a subscriber can unsubscribe with a fresh
// binding. Receivers that are engine entities are held by handle: once the
// receiver is destroyed it is skipped and dropped.
//
// Invocation follows the order of subscription. Changing the list during an
// invocation is safe: a receiver removed meanwhile is not called any more, a
// receiver added meanwhile is first called by the next invocation.
#include <memory>
#include <type_traits>
#include <utility>
#include <vector>

#include "Handle.h"

namespace eng {

template <class Sig>
class Callback;

template <class... A>
class Callback<void(A...)> {
public:
    using Thunk = void (*)(void* obj, const void* fn, A... args);

    Callback() = default;

    // A free function: identity is the function.
    static Callback Function(void (*fn)(A...)) {
        Callback c;
        c.m_Fn = reinterpret_cast<const void*>(fn);
        c.m_Thunk = [](void*, const void* f, A... args) {
            reinterpret_cast<void (*)(A...)>(f)(std::forward<A>(args)...);
        };
        return c;
    }

    // Any callable: identity is this callback object and its copies.
    template <class F>
    static Callback Lambda(F&& f) {
        using Fn = std::decay_t<F>;
        Callback c;
        auto holder = std::make_shared<Fn>(std::forward<F>(f));
        c.m_Obj = holder.get();
        c.m_Keep = holder;
        c.m_Thunk = [](void* o, const void*, A... args) { (*static_cast<Fn*>(o))(std::forward<A>(args)...); };
        return c;
    }

    template <auto Method, class T>
    static Callback Member(T* obj) {
        Callback c;
        c.m_Obj = obj;
        c.m_Thunk = [](void* o, const void*, A... args) { (static_cast<T*>(o)->*Method)(std::forward<A>(args)...); };
        if constexpr (std::is_base_of_v<Entity, T>) {
            c.m_Handle = obj ? static_cast<Entity*>(obj)->handle() : Handle{};
            c.m_Tracked = true;
        }
        return c;
    }

    // Skipped once the entity with this handle is destroyed (a binding made
    // through a pointer to an entity, whatever class declares the operation).
    void TrackedBy(Handle h) {
        m_Handle = h;
        m_Tracked = true;
    }

    explicit operator bool() const { return m_Thunk != nullptr; }
    // False once a tracked receiver has been destroyed.
    bool Alive() const { return m_Thunk && (!m_Tracked || Registry::Resolve(m_Handle) != nullptr); }
    void operator()(A... args) const {
        if (Alive()) m_Thunk(m_Obj, m_Fn, std::forward<A>(args)...);
    }

    friend bool operator==(const Callback& a, const Callback& b) {
        return a.m_Obj == b.m_Obj && a.m_Fn == b.m_Fn && a.m_Thunk == b.m_Thunk;
    }

private:
    void* m_Obj = nullptr;
    const void* m_Fn = nullptr;
    Thunk m_Thunk = nullptr;
    Handle m_Handle;
    bool m_Tracked = false;
    std::shared_ptr<void> m_Keep;
};

namespace detail {
template <class M>
struct MemberCallback;
template <class R, class C, class... A>
struct MemberCallback<R (C::*)(A...)> {
    using type = Callback<void(A...)>;
    using cls = C;
};
template <class R, class C, class... A>
struct MemberCallback<R (C::*)(A...) const> {
    using type = Callback<void(A...)>;
    using cls = C;
};
}  // namespace detail

// Bind<&T::Op>(obj): a callback on (obj, T::Op). The object is taken as the
// class that declares the operation, so bindings made through a pointer to
// a derived class and through one to that class are equal: a base class can
// subscribe and a derived one unsubscribe. It is tracked as the entity it is.
template <auto Method, class T>
auto Bind(T* obj) {
    using Traits = detail::MemberCallback<decltype(Method)>;
    auto c = Traits::type::template Member<Method>(static_cast<typename Traits::cls*>(obj));
    if constexpr (std::is_base_of_v<Entity, T>) c.TrackedBy(obj ? static_cast<Entity*>(obj)->handle() : Handle{});
    return c;
}

template <class Sig>
class Delegate;

template <class... A>
class Delegate<void(A...)> {
public:
    using CallbackType = Callback<void(A...)>;

    // Adds a receiver. Adding an equal receiver again adds it again, as multicast
    // delegates do; Remove takes one copy out at a time.
    void Add(const CallbackType& cb) {
        if (cb) m_List.push_back(cb);
    }
    // Removes the last added receiver equal to cb. Returns whether one was found.
    bool Remove(const CallbackType& cb) {
        for (size_t i = m_List.size(); i-- > 0;) {
            if (m_List[i] && m_List[i] == cb) {
                if (m_Depth > 0) {
                    m_List[i] = CallbackType{};  // leave a hole; compacted after the walk
                    m_Holes = true;
                } else {
                    m_List.erase(m_List.begin() + static_cast<std::ptrdiff_t>(i));
                }
                return true;
            }
        }
        return false;
    }
    void operator+=(const CallbackType& cb) { Add(cb); }
    void operator-=(const CallbackType& cb) { Remove(cb); }

    // Live receivers.
    size_t Count() const {
        size_t n = 0;
        for (const auto& c : m_List) n += c.Alive();
        return n;
    }
    bool Empty() const { return Count() == 0; }
    void Clear() {
        if (m_Depth > 0) {
            for (auto& c : m_List) c = CallbackType{};
            m_Holes = true;
        } else {
            m_List.clear();
        }
    }

    void Invoke(A... args) {
        const size_t n = m_List.size();
        ++m_Depth;
        for (size_t i = 0; i < n; ++i) {
            // Copy: the call may grow the list and move its storage.
            if (!m_List[i]) continue;
            if (!m_List[i].Alive()) {
                m_List[i] = CallbackType{};
                m_Holes = true;
                continue;
            }
            CallbackType cb = m_List[i];
            cb(args...);
        }
        if (--m_Depth == 0 && m_Holes) Compact();
    }
    void operator()(A... args) { Invoke(args...); }

private:
    void Compact() {
        std::erase_if(m_List, [](const CallbackType& c) { return !c; });
        m_Holes = false;
    }

    std::vector<CallbackType> m_List;
    int m_Depth = 0;
    bool m_Holes = false;
};

}  // namespace eng
