// Interaction system: hands reaching an interaction object, timed events that
// pause and send messages by name, start/stop/pause/resume rules.
#include <string>
#include <vector>

#include "BodiesFixture.h"
#include "platform/ik/InteractionSystem.h"

namespace bodies_test {
namespace {

using eng::FullBodyEffector;
using eng::HumanBone;
using eng::Vector3;

// Runs hand interactions against a grip and follows their clocks, events and messages. The fixture
// puts the animator, the full-body IK and the interaction system on a hero, and the grip with its
// message receiver on a separate spot. Starting an interaction sets a clock running for one
// effector; frames advance it, events on the grip fire when it reaches their time, and their
// messages go by name to the receiver, which records what it saw. Times are counted in frames of
// kDt, so changing that constant shifts the expectations in nearly every test.
constexpr FullBodyEffector kLeft = FullBodyEffector::LeftHand;
constexpr FullBodyEffector kRight = FullBodyEffector::RightHand;
constexpr float kDt = 0.125f;  // exact in binary: 4 frames are exactly 0.5 s

// Receives the grip's message through the registry of exposed operations and
// notes what the interaction looked like at that moment.
class GripReceiver : public eng::Behaviour {
    SR_COMPONENT_NAMED(GripReceiver, eng::Behaviour, "BodiesGripReceiver")
public:
    eng::Ref<eng::InteractionSystem> system;
    int completed = 0;
    bool pausedWhenDelivered = false;
    // -1 cannot be mistaken for a clock reading, since clocks start at 0.
    float timeWhenDelivered = -1;
    bool stopOnDelivery = false;
    void OnInteractionCompleted() {
        ++completed;
        eng::InteractionSystem* s = system.Get();
        // Both hands must be paused already when the message arrives, not only the one whose event
        // sent it.
        pausedWhenDelivered = s && s->IsPaused(kLeft) && s->IsPaused(kRight);
        timeWhenDelivered = s ? s->GetInteractionTime(kLeft) : -1;
        // Runs while the system is still delivering the message. Destroying this object takes the
        // grip with it, because both sit on the spot.
        if (stopOnDelivery && s) {
            s->StopInteraction(kLeft);
            s->StopInteraction(kRight);
            eng::Destroy(&gameObject());
        }
    }
    static void ExposeOps(eng::OpTable<GripReceiver>& ops) {
        // Messages find the operation by this text, so it has to match the function name used in
        // the events.
        ops.Add<&GripReceiver::OnInteractionCompleted>("OnInteractionCompleted");
    }
};

class InteractionTest : public BodiesTest {
protected:
    void SetUp() override {
        eng::Animator* a = MakeBody("Hero");
        hero = &a->gameObject();
        ik = hero->AddComponent<eng::FullBodyIK>();
        system = hero->AddComponent<eng::InteractionSystem>();
        eng::Object* spot = engine.CreateObject("Spot");
        spot->transform().SetPosition({0, 7, 2});  // in front, within both arms' reach
        receiver = spot->AddComponent<GripReceiver>();
        // The receiver needs the system to read pause state and time during delivery; without it,
        // it would record false and -1.
        receiver->system = system;
        grip = spot->AddComponent<eng::InteractionObject>();
        // As a vehicle spot sets up its grip: one event at 0.5 s that pauses
        // and sends "OnInteractionCompleted" to the spot itself.
        eng::InteractionEvent ev;
        ev.time = 0.5f;
        ev.pause = true;
        ev.messages.push_back({"OnInteractionCompleted", spot});
        // Assigns the whole list, so each test starts with exactly one event, which it may extend,
        // replace or clear.
        grip->events = {ev};
    }
    void StartBothHands() {
        // A failed ASSERT leaves only this helper, not the test that called it, so the caller's
        // later checks still run.
        ASSERT_TRUE(system->StartInteraction(kLeft, grip, false));
        ASSERT_TRUE(system->StartInteraction(kRight, grip, false));
    }
    Vector3 Hand(HumanBone b) { return ik->skeleton()->Bone(b)->position(); }

    eng::Object* hero = nullptr;
    eng::FullBodyIK* ik = nullptr;
    eng::InteractionSystem* system = nullptr;
    eng::InteractionObject* grip = nullptr;
    GripReceiver* receiver = nullptr;
};

TEST_F(InteractionTest, EventAtHalfASecondPausesTheInteractionAndDeliversItsMessageOnce) {
    StartBothHands();
    Frames(3, kDt);
    EXPECT_EQ(receiver->completed, 0) << "not yet at 0.375 s";
    EXPECT_FALSE(system->IsPaused(kLeft));
    // The fourth step brings the clock from 0.375 to exactly 0.5, where the event is due.
    Frames(1, kDt);
    EXPECT_EQ(receiver->completed, 1) << "both hands reach the event together: one message";
    EXPECT_TRUE(receiver->pausedWhenDelivered) << "the receiver already sees the interaction paused";
    EXPECT_FLOAT_EQ(receiver->timeWhenDelivered, 0.5f);
    // Another full second passes. A clock that kept running would read 1.5, and a repeated event
    // would raise the count.
    Frames(8, kDt);
    EXPECT_EQ(receiver->completed, 1);
    for (FullBodyEffector e : {kLeft, kRight}) {
        EXPECT_TRUE(system->IsInInteraction(e));
        EXPECT_TRUE(system->IsPaused(e));
        EXPECT_FLOAT_EQ(system->GetInteractionTime(e), 0.5f) << "the clock holds at the pause";
    }
    // The hands hold on either side of the grip, half a shoulder width apart.
    EXPECT_TRUE(Near(Hand(HumanBone::LeftHand), {-1.3f, 7, 2}, 0.05f));
    EXPECT_TRUE(Near(Hand(HumanBone::RightHand), {1.3f, 7, 2}, 0.05f));
    EXPECT_EQ(log.Count(eng::LogLevel::Error), 0u);
}

TEST_F(InteractionTest, ResumedInteractionRunsOnToItsLaterEvents) {
    eng::InteractionEvent later;
    later.time = 0.75f;
    later.messages.push_back({"OnInteractionCompleted", &receiver->gameObject()});
    grip->events.push_back(later);
    ASSERT_TRUE(system->StartInteraction(kLeft, grip, false));
    // Six frames are 0.75 s of engine time, but the clock stopped at 0.5, so the later event has
    // not fired yet.
    Frames(6, kDt);
    EXPECT_EQ(receiver->completed, 1);
    EXPECT_TRUE(system->ResumeInteraction(kLeft));
    EXPECT_FALSE(system->ResumeInteraction(kLeft)) << "not paused any more";
    // The clock goes on from 0.5, not from the time that passed meanwhile, so two frames bring it
    // to 0.75. The count of 2 also shows that the first event did not fire again.
    Frames(2, kDt);
    EXPECT_EQ(receiver->completed, 2);
    EXPECT_FLOAT_EQ(system->GetInteractionTime(kLeft), 0.75f);
}

TEST_F(InteractionTest, BusyEffectorRefusesAStartUnlessInterrupted) {
    eng::InteractionObject* other = engine.CreateObject("Other")->AddComponent<eng::InteractionObject>();
    ASSERT_TRUE(system->StartInteraction(kLeft, grip, false));
    Frames(2, kDt);
    EXPECT_FALSE(system->StartInteraction(kLeft, other, false));
    // A refused start leaves the running interaction as it was: same object, and a clock still at
    // 2 * 0.125 = 0.25.
    EXPECT_EQ(system->GetInteractionObject(kLeft), grip);
    EXPECT_FLOAT_EQ(system->GetInteractionTime(kLeft), 0.25f);
    EXPECT_TRUE(system->StartInteraction(kLeft, other, true));
    EXPECT_EQ(system->GetInteractionObject(kLeft), other);
    // Interrupting starts the new interaction from the beginning; it does not inherit the old
    // clock.
    EXPECT_FLOAT_EQ(system->GetInteractionTime(kLeft), 0);
    EXPECT_EQ(other->lastUsedInteractionSystem(), system);
    // The grip still remembers the system after losing the hand to the other object.
    EXPECT_EQ(grip->lastUsedInteractionSystem(), system);
    EXPECT_FALSE(system->StartInteraction(kRight, nullptr, false));
    EXPECT_TRUE(log.Contains("without an interaction object"));
}

TEST_F(InteractionTest, StoppedEffectorIsFreeAtOnceAndLetsGoSmoothly) {
    StartBothHands();
    Frames(4, kDt);
    EXPECT_FLOAT_EQ(system->GetWeight(kLeft), 1);
    EXPECT_TRUE(system->StopInteraction(kLeft));
    // A second stop finds nothing to end and reports false.
    EXPECT_FALSE(system->StopInteraction(kLeft));
    EXPECT_FALSE(system->IsInInteraction(kLeft));
    EXPECT_FALSE(system->IsPaused(kLeft));
    EXPECT_TRUE(system->IsInInteraction(kRight));
    Frames(1, kDt);
    EXPECT_GT(ik->solver.leftHandEffector.positionWeight, 0) << "still letting go";
    EXPECT_LT(ik->solver.leftHandEffector.positionWeight, 1);
    // The weight is between 0 and 1 after 0.125 s and gone after 0.25 s, although the effector
    // counted as free from the moment of the stop.
    Frames(1, kDt);
    EXPECT_FLOAT_EQ(ik->solver.leftHandEffector.positionWeight, 0);
    // A free effector can start again without interrupting.
    EXPECT_TRUE(system->StartInteraction(kLeft, grip, false));
}

TEST_F(InteractionTest, PauseHoldsTheClockAndTheNotificationsFollowTheCalls) {
    std::vector<std::string> trace;
    auto note = [&trace](const char* what) {
        // The inner lambda copies what, because that parameter is gone once note returns, and
        // refers to trace, which has to outlive the notifications.
        return eng::Callback<void(FullBodyEffector, eng::InteractionObject*)>::Lambda(
            [&trace, what](FullBodyEffector e, eng::InteractionObject*) {
                trace.push_back(std::string(what) + " " + eng::EffectorName(e));
            });
    };
    system->OnInteractionStart += note("start");
    system->OnInteractionPause += note("pause");
    system->OnInteractionResume += note("resume");
    system->OnInteractionStop += note("stop");
    // Without the event at 0.5 s, pauses can come only from the calls below.
    grip->events.clear();
    ASSERT_TRUE(system->StartInteraction(kRight, grip, false));
    Frames(1, kDt);
    EXPECT_TRUE(system->PauseInteraction(kRight));
    EXPECT_FALSE(system->PauseInteraction(kRight));
    Frames(3, kDt);
    // Three paused frames add nothing to the one frame that ran before the pause.
    EXPECT_FLOAT_EQ(system->GetInteractionTime(kRight), kDt);
    system->ResumeAll();
    Frames(1, kDt);
    EXPECT_FLOAT_EQ(system->GetInteractionTime(kRight), 2 * kDt);
    system->StopAll();
    // The whole list is compared, so the refused second pause must not have sent a notification
    // either.
    EXPECT_EQ(trace, (std::vector<std::string>{"start RightHand", "pause RightHand", "resume RightHand", "stop RightHand"}));
}

TEST_F(InteractionTest, ReceiverMayStopTheInteractionAndDestroyItself) {
    receiver->stopOnDelivery = true;
    StartBothHands();
    // The event comes in the fourth frame. The two after it show that the system carries on once
    // the spot is gone.
    Frames(6, kDt);
    EXPECT_FALSE(system->IsInInteraction());
    EXPECT_EQ(log.Count(eng::LogLevel::Error), 0u);
}

TEST_F(InteractionTest, DestroyedObjectEndsItsInteractions) {
    StartBothHands();
    Frames(2, kDt);
    // The clocks stand at 0.25 s, before the event, so only the destruction can end these
    // interactions.
    eng::Destroy(&grip->gameObject());
    Frames(2, kDt);
    EXPECT_FALSE(system->IsInInteraction(kLeft));
    EXPECT_FALSE(system->IsInInteraction(kRight));
    EXPECT_EQ(log.Count(eng::LogLevel::Error), 0u);
}

TEST_F(InteractionTest, BadMessagesAreLoggedAndSkipped) {
    struct Case {
        const char* name;
        eng::InteractionMessage message;
        const char* logged;
    };
    const Case cases[] = {
        {"an operation nobody exposes", {"Explode", &receiver->gameObject()}, "SendMessage Explode has no receiver!"},
        {"no recipient", {"OnInteractionCompleted", nullptr}, "has no recipient"},
        {"no function name", {"", &receiver->gameObject()}, "has no function name"},
    };
    for (const Case& c : cases) {
        // Cleared for each row, so that a match can only come from that row's message.
        log.Clear();
        grip->events = {eng::InteractionEvent{0.25f, false, false, {c.message}}};
        // Interrupts, because the same hand may still be busy with the row before.
        ASSERT_TRUE(system->StartInteraction(kLeft, grip, true)) << c.name;
        // The clock reaches 0.375 s, past the event at 0.25 s.
        Frames(3, kDt);
        EXPECT_TRUE(log.Contains(c.logged)) << c.name;
        // The first row names a real recipient and the second a real function, yet neither may
        // reach the receiver.
        EXPECT_EQ(receiver->completed, 0) << c.name;
    }
}

TEST_F(InteractionTest, EventAtTimeZeroFiresOnTheFirstFrame) {
    // The clock starts at this event's time, so a search for events strictly later than the
    // previous clock value would miss it. The third field marks the event as a pick-up, which is
    // what raises the notification counted below.
    grip->events = {eng::InteractionEvent{0, false, true, {{"OnInteractionCompleted", &receiver->gameObject()}}}};
    int pickUps = 0;
    system->OnInteractionPickUp += eng::Callback<void(FullBodyEffector, eng::InteractionObject*)>::Lambda(
        [&pickUps](FullBodyEffector, eng::InteractionObject*) { ++pickUps; });
    ASSERT_TRUE(system->StartInteraction(kLeft, grip, false));
    Frames(1, kDt);
    EXPECT_EQ(receiver->completed, 1);
    EXPECT_EQ(pickUps, 1);
    // Later frames must not fire the event again, even though its time lies behind the clock in
    // all of them.
    Frames(3, kDt);
    EXPECT_EQ(receiver->completed, 1);
}

}  // namespace
}  // namespace bodies_test
