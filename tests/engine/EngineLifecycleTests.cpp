// Objects, components, handles and the script callbacks in the engine's order.

#include <functional>
#include <memory>
#include <stdexcept>

#include "EngineTestSupport.h"
#include "engine/Object.h"

using namespace Engine;
using namespace EngineTests;

namespace {

// Drives game objects through whole frames with Player::Step and compares the journal written by
// Recorder components, so the order of callbacks is checked along with their presence. Take
// returns the lines gathered since the last call and empties the journal, which is why a bare
// Take() follows most set-up. A Recorder's hook runs inside a callback and lets a test change the
// world in mid-frame. The later tests leave the frame aside: they look at handles after
// destruction, at component queries over a hierarchy, and at how Instantiate copies objects and
// their references.
class LifecycleTest : public EngineTest {};

TEST_F(LifecycleTest, CallbacksFollowCreateFrameDeactivateAndDestroy) {
    auto go = GameObject::Create("A");
    // Awake and OnEnable run inside AddComponent when the object is active, so both are journaled
    // before any frame. Start waits for the next Step.
    auto rec = go->AddComponent<Recorder>();
    EXPECT_EQ(Take(), (Lines{"A:Awake", "A:OnEnable"}));

    Player::Step();
    EXPECT_EQ(Take(), (Lines{"A:Start", "A:Update", "A:LateUpdate"}));
    Player::Step();
    EXPECT_EQ(Take(), (Lines{"A:Update", "A:LateUpdate"}));

    // The frame run while the object is off shows that neither Update nor LateUpdate reaches it;
    // OnDisable is the only line.
    go->SetActive(false);
    Player::Step();
    EXPECT_EQ(Take(), (Lines{"A:OnDisable"}));
    go->SetActive(true);
    EXPECT_EQ(Take(), (Lines{"A:OnEnable"}));  // Awake and Start run once only

    // The component is enabled again at this point, so its teardown has an OnDisable ahead of
    // OnDestroy. Its own handle dies together with the object's.
    Object::Destroy(go);
    EXPECT_TRUE(go);  // destroyed at the end of the frame, not before
    Player::Step();
    EXPECT_EQ(Take(), (Lines{"A:OnDisable", "A:OnDestroy"}));  // no Update once marked
    EXPECT_FALSE(go);
    EXPECT_FALSE(rec);
}

TEST_F(LifecycleTest, InactiveObjectsWakeWhenFirstActiveInTheHierarchy) {
    auto parent = GameObject::Create("P");
    // Switched off before anything is attached, so both Recorders land on objects that are
    // inactive in the hierarchy and AddComponent holds back their Awake and OnEnable.
    parent->SetActive(false);
    auto child = GameObject::Create("C");
    child->transform()->SetParent(parent->transform());
    child->AddComponent<Recorder>();
    // Added after the child's Recorder on purpose: the wake order below is still parent first, so
    // it follows the hierarchy and not the order in which components were added.
    parent->AddComponent<Recorder>();
    EXPECT_TRUE(Take().empty());
    EXPECT_FALSE(child->activeInHierarchy());
    // activeSelf is the object's own flag and ignores the parent; activeInHierarchy turns false as
    // soon as an ancestor is off.
    EXPECT_TRUE(child->activeSelf());

    parent->SetActive(true);
    EXPECT_EQ(Take(), (Lines{"P:Awake", "P:OnEnable", "C:Awake", "C:OnEnable"}));
    EXPECT_TRUE(child->activeInHierarchy());

    // Deactivating the parent disables the child's callbacks too.
    parent->SetActive(false);
    EXPECT_EQ(Take(), (Lines{"P:OnDisable", "C:OnDisable"}));
}

TEST_F(LifecycleTest, DisabledComponentStartsOnlyOnceEnabled) {
    auto go = GameObject::Create("A");
    auto rec = go->AddComponent<Recorder>();
    // Awake and OnEnable have already run here, but Start has not. It stays owed while the
    // component is disabled, however many frames pass.
    rec->SetEnabled(false);
    Take();
    Player::Step();
    EXPECT_TRUE(Take().empty());
    EXPECT_FALSE(rec->isActiveAndEnabled());

    rec->SetEnabled(true);
    EXPECT_EQ(Take(), (Lines{"A:OnEnable"}));
    // The owed Start is paid in the first frame that finds the component enabled, ahead of that
    // frame's Update.
    Player::Step();
    EXPECT_EQ(Take(), (Lines{"A:Start", "A:Update", "A:LateUpdate"}));
}

TEST_F(LifecycleTest, DestroyDuringUpdateSkipsTheRestOfTheFrame) {
    auto first = GameObject::Create("First");
    auto second = GameObject::Create("Second");
    auto killer = first->AddComponent<Recorder>();
    auto victim = second->AddComponent<Recorder>();
    Player::Step();
    Take();

    killer->hook = [&](Recorder&, const std::string& what) {
        // Marks the second object before its turn in the Update pass, so it gets neither Update
        // nor LateUpdate. Its OnDisable and OnDestroy wait for the end of the frame, after
        // First:LateUpdate.
        if (what == "Update") Object::Destroy(second);
    };
    Player::Step();
    EXPECT_EQ(Take(), (Lines{"First:Update", "First:LateUpdate", "Second:OnDisable", "Second:OnDestroy"}));
    EXPECT_FALSE(victim);
    EXPECT_FALSE(second);
}

TEST_F(LifecycleTest, ImmediateDestroyOfSelfAndOthersInsideCallbacksIsSafe) {
    auto a = GameObject::Create("A");
    auto b = GameObject::Create("B");
    auto ra = a->AddComponent<Recorder>();
    auto rb = b->AddComponent<Recorder>();
    Player::Step();
    Take();
    // The Recorder writes its line before it calls the hook, so A:Update stands ahead of
    // everything the hook causes.
    ra->hook = [&](Recorder& self, const std::string& what) {
        if (what != "Update") return;
        // DestroyImmediate runs OnDisable and OnDestroy on the spot, which puts B's lines in the
        // middle of the Update pass. B must then drop out of the pass that is still being walked.
        Object::DestroyImmediate(b);     // a later component of this pass
        // Removes the component whose Update is still on the call stack. It is the hook's last
        // statement, so nothing in the hook uses self afterwards.
        Object::DestroyImmediate(&self); // the running one
    };
    Player::Step();
    EXPECT_EQ(Take(), (Lines{"A:Update", "B:OnDisable", "B:OnDestroy", "A:OnDisable", "A:OnDestroy"}));
    EXPECT_FALSE(ra);
    EXPECT_TRUE(a);  // only the component went
    EXPECT_FALSE(b);
    // One more frame shows that no pass still holds either component.
    Player::Step();
    EXPECT_TRUE(Take().empty());
}

TEST_F(LifecycleTest, ExceptionInACallbackIsLoggedAndTheLoopGoesOn) {
    auto a = GameObject::Create("A");
    auto b = GameObject::Create("B");
    a->AddComponent<Recorder>()->hook = [](Recorder&, const std::string& what) {
        // Thrown after A:Update is journaled. The exception costs A only the rest of that
        // callback: B still gets its Update, and A itself still gets LateUpdate in the same frame.
        if (what == "Update") throw std::runtime_error("boom");
    };
    b->AddComponent<Recorder>();
    // No Take() came before, so the wake lines are part of the result. Each pass covers both
    // scripts before the next begins: both Starts, then both Updates, then both LateUpdates.
    Player::Step();
    EXPECT_EQ(Take(), (Lines{"A:Awake", "A:OnEnable", "B:Awake", "B:OnEnable", "A:Start", "B:Start", "A:Update",
                             "B:Update", "A:LateUpdate", "B:LateUpdate"}));
}

TEST_F(LifecycleTest, ComponentAddedDuringUpdateStartsNextFrame) {
    auto a = GameObject::Create("A");
    auto ra = a->AddComponent<Recorder>();
    Player::Step();
    Take();
    auto b = GameObject::Create("B");
    ra->hook = [&](Recorder& self, const std::string& what) {
        if (what == "Update" && !b->GetComponent<Recorder>()) {
            // B wakes at once, but the Start pass of this frame is already over. Without Start it
            // gets no Update or LateUpdate either, so A:LateUpdate closes the frame.
            b->AddComponent<Recorder>();
            self.hook = nullptr;
        }
    };
    Player::Step();
    EXPECT_EQ(Take(), (Lines{"A:Update", "B:Awake", "B:OnEnable", "A:LateUpdate"}));
    Player::Step();
    // B:Start comes before A:Update although A is older, because the Start pass precedes the whole
    // Update pass.
    EXPECT_EQ(Take(), (Lines{"B:Start", "A:Update", "B:Update", "A:LateUpdate", "B:LateUpdate"}));
}

// ---- Order of the frame passes while scripts come and go ----

// A, B and C in creation order, started; `setup` runs before the frame, `act` from A's or
// C's Update in that frame. The frame's journal is compared whole.
TEST_F(LifecycleTest, EnableAndDisableDuringAFrameFollowCreationOrder) {
    struct Case {
        const char* name;
        std::function<void(Recorder&, Recorder&, Recorder&)> setup;
        const char* actor;  // whose Update acts
        std::function<void(Recorder&, Recorder&, Recorder&)> act;
        Lines frame;
    };
    auto nothing = [](Recorder&, Recorder&, Recorder&) {};
    const Case cases[] = {
        {"a later script disabled is skipped", nothing, "A",
         [](Recorder&, Recorder&, Recorder& c) { c.SetEnabled(false); },
         {"A:Update", "C:OnDisable", "B:Update", "A:LateUpdate", "B:LateUpdate"}},
        {"a later script enabled runs in this pass", [](Recorder&, Recorder& b, Recorder&) { b.SetEnabled(false); },
         "A", [](Recorder&, Recorder& b, Recorder&) { b.SetEnabled(true); },
         {"A:Update", "B:OnEnable", "B:Update", "C:Update", "A:LateUpdate", "B:LateUpdate", "C:LateUpdate"}},
        {"an earlier script enabled waits for the next pass", [](Recorder& a, Recorder&, Recorder&) { a.SetEnabled(false); },
         "C", [](Recorder& a, Recorder&, Recorder&) { a.SetEnabled(true); },
         {"B:Update", "C:Update", "A:OnEnable", "A:LateUpdate", "B:LateUpdate", "C:LateUpdate"}},
        {"off and on again in its own Update runs once", nothing, "A",
         [](Recorder& a, Recorder&, Recorder&) {
             // Both calls journal at once, but A's turn in this pass is used up, so there is no
             // second A:Update. It also keeps its first place in the LateUpdate pass.
             a.SetEnabled(false);
             a.SetEnabled(true);
         },
         {"A:Update", "A:OnDisable", "A:OnEnable", "B:Update", "C:Update", "A:LateUpdate", "B:LateUpdate",
          "C:LateUpdate"}},
        {"re-enabled between frames keeps its place",
         [](Recorder& a, Recorder&, Recorder&) {
             a.SetEnabled(false);
             // Runs a frame while A is off, so that A really misses its passes before it returns.
             // It must come back ahead of B and C and not at the end. The hook is not set yet, so
             // this frame cannot trigger act.
             Player::Step();
             a.SetEnabled(true);
         },
         "B", [](Recorder&, Recorder&, Recorder&) {},
         {"A:Update", "B:Update", "C:Update", "A:LateUpdate", "B:LateUpdate", "C:LateUpdate"}},
        {"a destroyed later script is skipped and a re-enable cannot revive it", nothing, "A",
         [](Recorder&, Recorder&, Recorder& c) {
             // The mark from Destroy outlasts the toggling: C still journals OnDisable and
             // OnEnable but gets no Update or LateUpdate. As C ends up enabled, the real
             // destruction at the end of the frame brings a second OnDisable before OnDestroy.
             Object::Destroy(c.GetRef());
             c.SetEnabled(false);
             c.SetEnabled(true);
         },
         {"A:Update", "C:OnDisable", "C:OnEnable", "B:Update", "A:LateUpdate", "B:LateUpdate", "C:OnDisable",
          "C:OnDestroy"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Every case needs a fresh world, or scripts of the case before would write into this
        // journal. The reset itself journals the teardown of the old objects; the Take() after
        // setup discards those lines along with the wake and first-frame ones.
        Player::ResetForTests();
        Ref<Recorder> r[3];
        const char* names[] = {"A", "B", "C"};
        for (int i = 0; i < 3; ++i) r[i] = GameObject::Create(names[i])->AddComponent<Recorder>();
        Player::Step();
        c.setup(*r[0], *r[1], *r[2]);
        Take();
        // Turns the letter into an index: 'A' - 'A' is 0 and 'C' - 'A' is 2, matching the creation
        // order in names.
        Recorder& actor = *r[c.actor[0] - 'A'];
        bool acted = false;
        actor.hook = [&](Recorder&, const std::string& what) {
            // acted limits the change to one run. If Update came twice in a frame, the journal
            // would show the extra line without a second round of toggling.
            if (what != "Update" || acted) return;
            acted = true;
            c.act(*r[0], *r[1], *r[2]);
        };
        Player::Step();
        EXPECT_EQ(Take(), c.frame);
    }
}

// Script types that override only some callbacks, or inherit an override, get exactly the
// callbacks they have, also as clones and when added as a ready-made object.
class OnlyUpdate : public MonoBehaviour {
protected:
    void Update() override { Journal().push_back(name() + ":Update"); }
};
class OnlyFixed : public MonoBehaviour {
public:
    void FixedUpdate() override { Journal().push_back(name() + ":FixedUpdate"); }
};
// Must be found by two passes: Update comes from the base class, LateUpdate from here.
class LateFromBase : public OnlyUpdate {
protected:
    void LateUpdate() override { Journal().push_back(name() + ":LateUpdate"); }
};
// Overrides nothing itself, so a check that looked only at the most derived class would miss both
// of its callbacks.
class InheritsLate : public LateFromBase {};

TEST_F(LifecycleTest, EachScriptTypeGetsTheCallbacksItOverrides) {
    Player::SetDeterministic(0.02);  // one physics step a frame
    auto u = GameObject::Create("U");
    u->AddComponent<OnlyUpdate>();
    auto f = GameObject::Create("F");
    f->AddComponent<OnlyFixed>();
    auto l = GameObject::Create("L");
    l->AddComponent<InheritsLate>();
    auto m = GameObject::Create("M");
    // Hands over a component built beforehand; ownership moves into the object with the
    // unique_ptr.
    m->AddComponent(std::make_unique<LateFromBase>());
    Player::Step();
    // The originals have started by now, so the clones are the only newcomers in the next frame.
    // The new names keep their lines apart from those of the originals.
    Object::Instantiate(l)->SetName("L2");
    Object::Instantiate(f)->SetName("F2");
    Take();
    Player::Step();
    // The clones start in this frame, after its physics step.
    EXPECT_EQ(Take(), (Lines{"F:FixedUpdate", "U:Update", "L:Update", "M:Update", "L2:Update", "L:LateUpdate",
                             "M:LateUpdate", "L2:LateUpdate"}));
    Player::Step();
    EXPECT_EQ(Take(), (Lines{"F:FixedUpdate", "F2:FixedUpdate", "U:Update", "L:Update", "M:Update", "L2:Update",
                             "L:LateUpdate", "M:LateUpdate", "L2:LateUpdate"}));
}

TEST_F(LifecycleTest, ApplicationNoticesReachActiveScripts) {
    auto on = GameObject::Create("On");
    auto off = GameObject::Create("Off");
    on->AddComponent<Recorder>();
    off->AddComponent<Recorder>();
    // Off was active when its Recorder was added, so that component has woken and is still passed
    // over: what counts is being active when the notice goes out. The broadcast is delivered at
    // once, without a frame.
    off->SetActive(false);
    Take();
    MonoBehaviour::BroadcastApplicationPause(true);
    EXPECT_EQ(Take(), (Lines{"On:Pause"}));
}

// ---- Handles ----

struct IDamageable {
    virtual ~IDamageable() = default;
    virtual int Hit() = 0;
};
class Target : public MonoBehaviour, public IDamageable {
public:
    int Hit() override { return 7; }
};

TEST_F(LifecycleTest, HandlesReadNullOnceDestroyedAndThrowOnUse) {
    auto go = GameObject::Create("A");
    auto target = go->AddComponent<Target>();
    // IDamageable has no tie to the engine's Object, yet this handle must compare equal to the
    // Target handle and turn null when the Target is destroyed.
    Ref<IDamageable> byInterface = go->GetComponent<IDamageable>();
    ASSERT_TRUE(byInterface);
    EXPECT_EQ(byInterface->Hit(), 7);
    EXPECT_TRUE(byInterface == target);  // the same object through two views
    Ref<Object> copy = go;
    EXPECT_TRUE(copy == go);
    EXPECT_FALSE(GameObject::Create("B") == go);

    // Destroys without waiting for a frame and takes the components along, so the checks below can
    // follow directly.
    Object::DestroyImmediate(go);
    EXPECT_FALSE(go);
    EXPECT_TRUE(go == nullptr);
    EXPECT_TRUE(byInterface == nullptr);
    EXPECT_EQ(target.Get(), nullptr);
    EXPECT_TRUE(copy == go);  // identity survives destruction
    // Using a handle to an engine type throws MissingReferenceException whether its object was
    // destroyed or, as with empty below, was never set. The interface handle is checked against
    // System::NullReferenceException instead.
    EXPECT_THROW(go->name(), MissingReferenceException);
    EXPECT_THROW(byInterface->Hit(), System::NullReferenceException);
    Ref<GameObject> empty;
    EXPECT_THROW(empty->name(), MissingReferenceException);
    // A cast of an empty handle gives another empty handle and does not throw.
    EXPECT_FALSE(empty.As<Transform>());
}

TEST_F(LifecycleTest, ComponentQueriesByTypeInterfaceAndHierarchy) {
    auto root = GameObject::Create("Root");
    auto mid = GameObject::Create("Mid");
    auto leaf = GameObject::Create("Leaf");
    mid->transform()->SetParent(root->transform());
    leaf->transform()->SetParent(mid->transform());
    auto t1 = leaf->AddComponent<Target>();
    auto t2 = root->AddComponent<Target>();
    // The chain is Root, Mid, Leaf, so this makes Leaf inactive as well. The queries below leave
    // out inactive objects unless they are given true.
    mid->SetActive(false);

    EXPECT_TRUE(root->GetComponentInChildren<IDamageable>() == t2);  // itself first
    EXPECT_EQ(root->GetComponentsInChildren<Target>().size(), 1u);   // leaf is inactive
    EXPECT_EQ(root->GetComponentsInChildren<Target>(true).size(), 2u);
    // t1 sits on the leaf itself and is nearer, but it is inactive, so the search climbs past Mid
    // to the root.
    EXPECT_TRUE(leaf->GetComponentInParent<Target>() == t2);         // inactive ones skipped
    EXPECT_TRUE(leaf->GetComponentInParent<Target>(true) == t1);
    EXPECT_EQ(leaf->GetComponentsInParent<Target>(true).size(), 2u);
    Ref<Recorder> none;
    EXPECT_FALSE(leaf->TryGetComponent(none));
    // A query made through a component searches the object it is attached to, and name() likewise
    // gives that object's name.
    EXPECT_TRUE(t1->GetComponent<Transform>() == leaf->transform());
    EXPECT_EQ(t1->name(), "Leaf");
}

TEST_F(LifecycleTest, LayerOutsideRangeIsRefused) {
    auto go = GameObject::Create("A");
    go->SetLayer(31);
    // 32 and -1 lie just outside the range on either side. A refused value leaves the layer as it
    // was, so 31 is still read at the end.
    EXPECT_THROW(go->SetLayer(32), System::ArgumentException);
    EXPECT_THROW(go->SetLayer(-1), System::ArgumentException);
    EXPECT_EQ(go->layer(), 31);
}

TEST_F(LifecycleTest, DestroyingTheTransformIsRefused) {
    auto go = GameObject::Create("A");
    // The call is ignored without an exception: an object keeps its transform for as long as it
    // lives.
    Object::DestroyImmediate(go->transform());
    EXPECT_TRUE(go->transform());
    EXPECT_TRUE(go);
}

// ---- Instantiate ----

class Linker : public MonoBehaviour {
public:
    Ref<Transform> inside;
    Ref<GameObject> outside;
    Ref<Linker> self;
    int value = 0;

protected:
    // RemapAll redirects each listed handle whose target was cloned and leaves the others, so
    // inside and self move to the clone while outside stays. A handle field added to this class
    // has to be listed here too. value needs no entry because it comes along with the copy.
    void RemapReferences(const CloneMap& map) override { map.RemapAll(inside, outside, self); }
};

class NotCopyable : public MonoBehaviour {
public:
    // Has to be written out: declaring the copy constructor, even as deleted, suppresses the
    // implicit default constructor.
    NotCopyable() = default;
    NotCopyable(const NotCopyable&) = delete;
};

TEST_F(LifecycleTest, InstantiatePointsInnerReferencesAtTheClones) {
    auto outsider = GameObject::Create("Outsider");
    auto prefab = GameObject::CreateAsset("Prefab");
    auto child = GameObject::Create("Child");
    // Parenting under the asset makes the child part of the template. That is why its Recorder
    // stays silent and Find cannot see it.
    child->transform()->SetParent(prefab->transform());
    child->transform()->SetLocalPosition({1, 2, 3});
    auto link = prefab->AddComponent<Linker>();
    link->inside = child->transform();
    link->outside = outsider;
    link->self = link;
    link->value = 42;
    child->AddComponent<Recorder>();
    EXPECT_TRUE(Take().empty());  // a template gets no callbacks
    EXPECT_FALSE(GameObject::Find("Child"));

    // The clone is a live object in the active scene, so the child's held-back Awake and OnEnable
    // run inside this call.
    auto clone = Object::Instantiate(prefab);
    EXPECT_EQ(clone->name(), "Prefab(Clone)");
    auto cloneLink = clone->GetComponent<Linker>();
    ASSERT_TRUE(cloneLink);
    EXPECT_EQ(cloneLink->value, 42);
    ASSERT_EQ(clone->transform()->childCount(), 1);
    EXPECT_TRUE(cloneLink->inside == clone->transform()->GetChild(0));
    // Together with the line before, this rules out a clone that still points into the template.
    EXPECT_FALSE(cloneLink->inside == child->transform());
    EXPECT_TRUE(cloneLink->outside == outsider);
    EXPECT_TRUE(cloneLink->self == cloneLink);
    EXPECT_EQ(cloneLink->inside->localPosition(), Vector3(1, 2, 3));
    EXPECT_EQ(Take(), (Lines{"Child:Awake", "Child:OnEnable"}));
    EXPECT_TRUE(clone->scene() == SceneManager::GetActiveScene());

    // A component asks for its own clone; the clone is placed under the parent.
    auto holder = GameObject::Create("Holder");
    // The whole object is copied even though a component was passed; the result is the matching
    // component on the new object.
    auto second = Object::Instantiate(link, holder->transform());
    EXPECT_TRUE(second->transform()->parent() == holder->transform());
    EXPECT_FALSE(second == link);
}

TEST_F(LifecycleTest, InstantiateOfAnUncopyableComponentFailsCleanly) {
    auto go = GameObject::Create("A");
    go->AddComponent<NotCopyable>();
    // Counted beforehand because a copy that fails midway must not leave a half-built object among
    // the scene's roots. The component itself compiles and attaches normally; the refusal comes at
    // run time.
    std::size_t roots = SceneManager::GetActiveScene().rootCount();
    EXPECT_THROW(Object::Instantiate(go), System::NotSupportedException);
    EXPECT_EQ(SceneManager::GetActiveScene().rootCount(), static_cast<int>(roots));
}

} // namespace
