#pragma once
// A set of objects keyed by type, created on first use and destroyed with the
// set in reverse order of creation. The engine keeps one for its subsystems
// (physics, tweens, input, audio, ...) and every scene keeps one for the
// subsystems that live per scene (its physics world).
#include <memory>
#include <typeindex>
#include <utility>
#include <vector>

namespace eng {

class ServiceSet {
public:
    ServiceSet() = default;
    ServiceSet(const ServiceSet&) = delete;
    ServiceSet& operator=(const ServiceSet&) = delete;
    ~ServiceSet() { Clear(); }

    template <class T>
    T* Find() const {
        for (const Entry& e : m_Entries)
            if (e.type == std::type_index(typeid(T))) return static_cast<T*>(e.ptr.get());
        return nullptr;
    }
    // The T of this set, made with T(args...) if it is not there yet.
    template <class T, class... Args>
    T& Get(Args&&... args) {
        if (T* t = Find<T>()) return *t;
        auto owned = std::shared_ptr<void>(new T(std::forward<Args>(args)...),
                                           [](void* p) { delete static_cast<T*>(p); });
        T* raw = static_cast<T*>(owned.get());
        m_Entries.push_back({std::type_index(typeid(T)), std::move(owned)});
        return *raw;
    }
    void Clear() {
        while (!m_Entries.empty()) {
            // Pop first so that a service looking up others while it dies sees a consistent set.
            std::shared_ptr<void> p = std::move(m_Entries.back().ptr);
            m_Entries.pop_back();
            p.reset();
        }
    }

private:
    struct Entry {
        std::type_index type;
        std::shared_ptr<void> ptr;
    };
    std::vector<Entry> m_Entries;
};

}  // namespace eng
