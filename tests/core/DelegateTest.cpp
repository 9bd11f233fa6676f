// Delegate identity and changes during an invocation.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/core/Delegate.h"
#include "platform/core/Engine.h"

namespace {

struct Listener {
    std::vector<std::string>* log;
    std::string name;
    eng::Delegate<void(int)>* source = nullptr;
    void OnValue(int v) { log->push_back(name + ":" + std::to_string(v)); }
    void RemoveSelf(int v) {
        OnValue(v);
        source->Remove(eng::Bind<&Listener::RemoveSelf>(this));
    }
};

class Receiver : public eng::Behaviour {
    SR_COMPONENT_NAMED(Receiver, eng::Behaviour, "DelegateReceiver")
public:
    int got = 0;
    void OnValue(int) { ++got; }
};

// A game class whose operation comes from a base that is no entity, the way
// a behaviour also takes on an interface.
struct Hears {
    int heard = 0;
    void OnHeard(int) { ++heard; }
};
class HearingReceiver : public Receiver, public Hears {
    SR_COMPONENT_NAMED(HearingReceiver, Receiver, "DelegateHearingReceiver")
};

TEST(Delegate, FreshBindingOfTheSameObjectAndOperationRemovesTheSubscription) {
    std::vector<std::string> log;
    Listener a{&log, "a"}, b{&log, "b"};
    eng::Delegate<void(int)> d;
    d.Add(eng::Bind<&Listener::OnValue>(&a));
    d.Add(eng::Bind<&Listener::OnValue>(&b));
    EXPECT_TRUE(eng::Bind<&Listener::OnValue>(&a) == eng::Bind<&Listener::OnValue>(&a));
    EXPECT_FALSE(eng::Bind<&Listener::OnValue>(&a) == eng::Bind<&Listener::RemoveSelf>(&a));
    EXPECT_FALSE(eng::Bind<&Listener::OnValue>(&a) == eng::Bind<&Listener::OnValue>(&b));
    d.Invoke(1);
    EXPECT_TRUE(d.Remove(eng::Bind<&Listener::OnValue>(&a)));
    EXPECT_FALSE(d.Remove(eng::Bind<&Listener::OnValue>(&a)));
    d.Invoke(2);
    EXPECT_EQ(log, (std::vector<std::string>{"a:1", "b:1", "b:2"}));
}

TEST(Delegate, ChangesDuringInvocationAreSafe) {
    struct Case {
        const char* name;
        std::vector<std::string> expectFirst, expectSecond;
    };
    std::vector<std::string> log;
    eng::Delegate<void(int)> d;
    Listener self{&log, "self", &d}, next{&log, "next", &d}, last{&log, "last", &d}, added{&log, "added", &d};
    // self removes itself; then a lambda removes `next` (which comes after it)
    // and adds `added`; `last` stays.
    d.Add(eng::Bind<&Listener::RemoveSelf>(&self));
    d.Add(eng::Callback<void(int)>::Lambda([&](int) {
        d.Remove(eng::Bind<&Listener::OnValue>(&next));
        d.Add(eng::Bind<&Listener::OnValue>(&added));
    }));
    d.Add(eng::Bind<&Listener::OnValue>(&next));
    d.Add(eng::Bind<&Listener::OnValue>(&last));
    d.Invoke(1);
    EXPECT_EQ(log, (std::vector<std::string>{"self:1", "last:1"}))
        << "a removed receiver is not called; an added one waits for the next call";
    log.clear();
    d.Invoke(2);
    EXPECT_EQ(log, (std::vector<std::string>{"last:2", "added:2"}));
}

// A binding is (object, operation) whatever pointer it is made through: a
// base class subscribes, the derived class unsubscribes with a fresh
// binding (it used to stay subscribed). Made through the entity, it is still
// skipped once the entity is gone, even for an operation of a base that is no
// entity.
TEST(Delegate, BindingsThroughABaseOrTheDerivedClassAreTheSame) {
    eng::Engine engine;
    auto* r = engine.CreateObject("R")->AddComponent<HearingReceiver>();
    Receiver* asBase = r;
    Hears* asHears = r;
    EXPECT_TRUE(eng::Bind<&Receiver::OnValue>(asBase) == eng::Bind<&Receiver::OnValue>(r));
    EXPECT_TRUE(eng::Bind<&Hears::OnHeard>(asHears) == eng::Bind<&Hears::OnHeard>(r));
    eng::Delegate<void(int)> d;
    d.Add(eng::Bind<&Receiver::OnValue>(asBase));
    EXPECT_TRUE(d.Remove(eng::Bind<&Receiver::OnValue>(r)));
    d.Add(eng::Bind<&Hears::OnHeard>(r));
    d.Invoke(1);
    EXPECT_EQ(r->heard, 1);
    eng::Destroy(&r->gameObject());
    engine.Step(0.016f);
    d.Invoke(2);
    EXPECT_EQ(d.Count(), 0u) << "the destroyed receiver is dropped, not called";
}

TEST(Delegate, DestroyedReceiversAreSkipped) {
    eng::Engine engine;
    auto* r = engine.CreateObject("R")->AddComponent<Receiver>();
    auto* keep = engine.CreateObject("K")->AddComponent<Receiver>();
    eng::Delegate<void(int)> d;
    d.Add(eng::Bind<&Receiver::OnValue>(r));
    d.Add(eng::Bind<&Receiver::OnValue>(keep));
    eng::Destroy(&r->gameObject());
    engine.Step(0.016f);
    d.Invoke(3);
    EXPECT_EQ(keep->got, 1);
    EXPECT_EQ(d.Count(), 1u);
}

}  // namespace
