#pragma once
// Weak handles to engine-owned things (scene objects and components).
//
// A handle is {index, generation}. The registry keeps one slot per live entity;
// when an entity is freed its slot's generation moves on, so every handle taken
// before reads as absent from then on. Index 0 is never handed out: a
// default-constructed handle is null.
#include <cstddef>
#include <cstdint>
#include <type_traits>
#include <vector>

namespace eng {

struct Handle {
    uint32_t index = 0;
    uint32_t generation = 0;
    bool IsNull() const { return index == 0; }
    friend bool operator==(const Handle&, const Handle&) = default;
};

class Entity;

// Process-wide slot table. Not thread-safe: everything runs on the main thread.
class Registry {
public:
    static Handle Add(Entity* e);
    static void Remove(Handle h);
    static Entity* Resolve(Handle h) {
        auto& s = Slots();
        if (h.index == 0 || h.index >= s.size()) return nullptr;
        const Slot& slot = s[h.index];
        return slot.generation == h.generation ? slot.entity : nullptr;
    }
    static size_t LiveCount();

private:
    struct Slot {
        Entity* entity = nullptr;
        uint32_t generation = 1;
    };
    // Inline, as every Resolve reads it (a crowd's frame resolves handles tens
    // of thousands of times); still a function's own static, so that entities
    // made while the program's statics are built find the table ready.
    static std::vector<Slot>& Slots() {
        static std::vector<Slot> slots(1);  // slot 0 stays empty: it is the null handle
        return slots;
    }
    static std::vector<uint32_t>& FreeList();
};

// Base of everything a handle can name. Registers itself on construction and
// unregisters on destruction, so a handle never resolves to freed memory.
class Entity {
public:
    Entity() : m_Handle(Registry::Add(this)) {}
    Entity(const Entity&) = delete;
    Entity& operator=(const Entity&) = delete;
    virtual ~Entity() { Registry::Remove(m_Handle); }
    Handle handle() const { return m_Handle; }

private:
    Handle m_Handle;
};

// Typed weak reference. Get() returns nullptr once the target is destroyed.
template <class T>
class Ref {
public:
    Ref() = default;
    Ref(std::nullptr_t) {}
    Ref(const T* p) : m_Handle(p ? static_cast<const Entity*>(p)->handle() : Handle{}) {}
    template <class U>
        requires std::is_base_of_v<T, U>
    Ref(const Ref<U>& other) : m_Handle(other.handle()) {}

    T* Get() const { return static_cast<T*>(Registry::Resolve(m_Handle)); }
    T* operator->() const { return Get(); }
    T& operator*() const { return *Get(); }
    explicit operator bool() const { return Get() != nullptr; }
    bool IsValid() const { return Get() != nullptr; }
    Handle handle() const { return m_Handle; }
    void Reset() { m_Handle = {}; }

    // Two refs are equal when they name the same entity (or are both null/absent).
    friend bool operator==(const Ref& a, const Ref& b) { return a.Get() == b.Get(); }
    friend bool operator==(const Ref& a, const T* b) { return a.Get() == b; }

private:
    Handle m_Handle;
};

}  // namespace eng
