#include "core/Entity/Entity.h"

#include <algorithm>
#include <exception>
#include <thread>

#include "core/Log/CommonLog.h"
#include "engine/Time.h"
#include "runtime/Lifetime.h"

MR_REGISTER_INTERFACE(ModuleRuntime::IEntity, ModuleRuntime::IReference)
MR_REGISTER_TYPE(ModuleRuntime::Entity, ModuleRuntime::IEntity)

namespace ModuleRuntime {

using Log::CommonLog;
using System::String;
using System::Threading::CancellationToken;
using System::Threading::CancellationTokenSource;
using System::Threading::Tasks::AttachExternalCancellation;
using System::Threading::Tasks::Detail::CompletionAwaiter;

namespace {

// message + " " + stack trace, as the lifecycle error lines print them.
std::string MessageAndStack(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const System::Exception& e) {
        return e.Message() + " " + e.StackTrace();
    } catch (const std::exception& e) {
        return std::string(e.what()) + " ";
    } catch (...) {
        return "Unknown exception ";
    }
}

bool IsCancellation(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const System::OperationCanceledException&) {
        return true;
    } catch (...) {
        return false;
    }
}

std::string TextOf(const IEntity* entity) {
    if (entity == nullptr) return {};
    if (auto* object = dynamic_cast<const System::Object*>(entity)) return object->ToString();
    return System::Type::Of(typeid(*entity)).FullName();
}

bool Contains(const Entity::Children& list, const IEntity* entity) {
    return std::any_of(list.begin(), list.end(), [entity](const auto& e) { return e.get() == entity; });
}

bool AddUnique(Entity::Children& list, const std::shared_ptr<IEntity>& entity) {
    if (Contains(list, entity.get())) return false;
    list.push_back(entity);
    return true;
}

void Remove(Entity::Children& list, const IEntity* entity) {
    auto it = std::find_if(list.begin(), list.end(), [entity](const auto& e) { return e.get() == entity; });
    if (it != list.end()) list.erase(it);
}

// Counts a walk over the child list; while any runs, changes to the list are deferred.
struct WalkScope {
    std::uint16_t& depth;
    explicit WalkScope(std::uint16_t& d) : depth(d) { ++depth; }
    ~WalkScope() { --depth; }
};

// Result() of a finished task, turned into its error (null on success).
std::exception_ptr OutcomeOf(const System::Threading::Tasks::Task<>& task) {
    try {
        task.Result();
    } catch (...) {
        return std::current_exception();
    }
    return nullptr;
}

// The task of an asynchronous function; one that throws before it returns a task gives a
// faulted task, so callers meet every failure in one place.
template <class F>
System::Threading::Tasks::Task<> StartTask(const F& asyncFunc) {
    try {
        return asyncFunc();
    } catch (...) {
        return System::Threading::Tasks::Task<>::FromException(std::current_exception());
    }
}

} // namespace

// --- JobKey ------------------------------------------------------------------------------

namespace EntityDetail {

struct JobKey::TextKey final : Base {
    explicit TextKey(std::string t) : text(std::move(t)) {}
    bool Equals(const Base& other) const noexcept override {
        auto* o = dynamic_cast<const TextKey*>(&other);
        return o != nullptr && o->text == text;
    }
    std::size_t Hash() const noexcept override { return std::hash<std::string>{}(text); }
    std::string text;
};

struct JobKey::UniqueKey final : Base {
    bool Equals(const Base& other) const noexcept override { return &other == this; }
    std::size_t Hash() const noexcept override { return std::hash<const void*>{}(this); }
};

JobKey JobKey::Text(std::string text) { return JobKey(std::make_shared<const TextKey>(std::move(text))); }
JobKey JobKey::Unique() { return JobKey(std::make_shared<const UniqueKey>()); }

} // namespace EntityDetail

// --- side block ----------------------------------------------------------------------------

// State an idle entity does not need, made on first use.
struct Entity::Cold {
    std::optional<std::string> name;
    bool nameSet = false;
    Children toRemove;
    Children toAdd;
    Children toPause;
    // Children a Clear dropped while a walk ran: the walk may still be inside one of them.
    Children retired;
    std::unordered_map<std::type_index, std::shared_ptr<Patterns::IBehavior>> behaviors;
    std::shared_ptr<Patterns::IBehavior> noBehaviorCache;
    std::unordered_set<JobKey, JobKey::Hasher> executed;
    std::unordered_map<JobKey, bool, JobKey::Hasher> executing;
    std::unordered_map<JobKey, bool, JobKey::Hasher> autoRelease;
    std::unordered_map<JobKey, std::function<void()>, JobKey::Hasher> callbacks;
    // Made when first asked for; a Clear drops it and the next use makes a fresh one.
    std::optional<CancellationTokenSource> source;

    // A child the walks leave out for now: its addition or removal is pending.
    bool Pending(const IEntity* entity) const {
        return (!toRemove.empty() && Contains(toRemove, entity)) || (!toAdd.empty() && Contains(toAdd, entity));
    }
    bool Paused(const IEntity* entity) const { return !toPause.empty() && Contains(toPause, entity); }
};

Entity::Cold& Entity::ColdBlock() const {
    if (!_cold) {
        _cold = std::make_unique<Cold>();
        _hasCold = true;
    }
    return *_cold;
}

CancellationTokenSource& Entity::Source() const {
    Cold& cold = ColdBlock();
    if (!cold.source) cold.source.emplace();
    return *cold.source;
}

System::Threading::CancellationToken Entity::AsyncMethodsToken() const noexcept { return Source().Token(); }

// --- construction and names --------------------------------------------------------------

Entity::Entity() = default;

Entity::~Entity() {
    if (_hasWalkOrder) ForgetWalkOrder(this);
    // Ends waiting jobs now; they find the entity gone and leave it alone.
    if (_cold && _cold->source) {
        try {
            _cold->source->Cancel();
        } catch (...) {
        }
    }
}

std::string Entity::ToString() const { return Name(); }

std::string Entity::Name() const {
    if (!_cold || !_cold->nameSet) return GetType().FullName();
    return _cold->name ? *_cold->name : std::string();
}

void Entity::SetName(std::optional<std::string> name) {
    Cold& cold = ColdBlock();
    cold.name = std::move(name);
    cold.nameSet = true;
}

Entity::Task<> Entity::OnInitAsync() { return System::Threading::Tasks::CompletedTask(); }
Entity::Task<> Entity::OnClearAsync() { return System::Threading::Tasks::CompletedTask(); }
void Entity::OnUpdate(float, float) {}
void Entity::OnLateUpdate(float, float) {}
void Entity::OnTimerFinish(int, IndexedTimer&) {}

// --- lifecycle ---------------------------------------------------------------------------

void Entity::Init() {
    if (_startInitialized) return;
    _startInitialized = true;
    _isSelfInitialized = false;
    const std::uint32_t generation = ++_initGeneration;
    try {
        const int count = DefaultTimerCount();
        if (count < 0) throw System::OverflowException();
        std::vector<std::shared_ptr<IndexedTimer>> fresh;
        if (count > 0) {
            // One allocation for the default slots; each slot keeps the block alive.
            auto block = std::make_shared<IndexedTimer[]>(static_cast<std::size_t>(count));
            fresh.reserve(static_cast<std::size_t>(count));
            for (int i = 0; i < count; ++i) fresh.emplace_back(block, &block[static_cast<std::size_t>(i)]);
        }
        timers.Assign(std::move(fresh));
        ResetAllTimers();
        OnInit();
        StartInitAsync(generation);
    } catch (...) {
        CommonLog::Error("Bean init Error : " + MessageAndStack(std::current_exception()));
    }
}

void Entity::StartInitAsync(std::uint32_t generation) {
    _isSelfInitialized = false;
    // The wait is tied to the source in force now, and the log lines print the name as it
    // reads now; a type name cannot change, so only a set name is copied.
    const std::uint32_t epoch = _sourceEpoch;
    const bool named = _cold && _cold->nameSet;
    const std::string setName = named ? Name() : std::string();
    auto nameAtStart = [&] { return named ? setName : GetType().FullName(); };
    Task<> hook;
    try {
        hook = OnInitAsync();
    } catch (...) {
        // Failed before it returned a task.
        ReportInitThrow(std::current_exception(), nameAtStart());
        return;
    }
    if (!hook.IsCompleted()) {
        // A Clear inside the hook cancelled the source the wait belongs to.
        CancellationToken token = _sourceEpoch == epoch ? Source().Token() : CancellationToken(true);
        RunInitAsync(weak_from_this(), generation, std::move(hook), std::move(token)).Forget();
        return;
    }
    FinishInit(OutcomeOf(hook), generation);
}

Entity::Task<> Entity::RunInitAsync(std::weak_ptr<Entity> weak, std::uint32_t generation, Task<> hook,
                                    CancellationToken token) {
    Task<> guarded = AttachExternalCancellation(std::move(hook), std::move(token));
    if (!guarded.IsCompleted()) {
        CompletionAwaiter finished{guarded};
        co_await finished;
    }
    auto self = weak.lock();
    if (!self) co_return;  // the entity went first: its wait ended with it
    self->FinishInit(OutcomeOf(guarded), generation);
}

void Entity::ReportInitThrow(const std::exception_ptr& error, const std::string& name) {
    if (IsCancellation(error))
        CommonLog::Log("bean " + name + " InitAsync was cancelled");
    else
        CommonLog::Error(String::Format("bean {0} InitAsync Error : {1}", name, System::ExceptionText(error)));
}

void Entity::FinishInit(const std::exception_ptr& error, std::uint32_t generation) {
    // The task the hook returned failed or was cancelled: the safe wrapper's lines, and the
    // entity stays not initialised.
    if (error) {
        LogSafeFailure(GetType().FullName() + ".OnInitAsync", error);
        return;
    }
    // Only the initialisation still in force may mark the entity ready.
    if (_initGeneration != generation || !_startInitialized) return;
    _isSelfInitialized = true;
}

namespace {

// Update's hold on the child list. Recursive for its holder: a walk nested inside the
// entity's own walk on the same thread passes.
class WalkLock {
public:
    // The owner is atomic: a thread waiting for the lock reads it while the holder writes it.
    WalkLock(std::atomic<bool>& locked, std::atomic<std::thread::id>& owner) : _locked(locked), _owner(owner) {
        const auto me = std::this_thread::get_id();
        if (!_locked.exchange(true, std::memory_order_acquire)) {
            _owner.store(me, std::memory_order_relaxed);
            _held = true;
            return;
        }
        if (_owner.load(std::memory_order_relaxed) == me) return;
        while (_locked.exchange(true, std::memory_order_acquire)) std::this_thread::yield();
        _owner.store(me, std::memory_order_relaxed);
        _held = true;
    }
    ~WalkLock() {
        if (!_held) return;
        _owner.store(std::thread::id(), std::memory_order_relaxed);
        _locked.store(false, std::memory_order_release);
    }
    WalkLock(const WalkLock&) = delete;
    WalkLock& operator=(const WalkLock&) = delete;

private:
    std::atomic<bool>& _locked;
    std::atomic<std::thread::id>& _owner;
    bool _held = false;
};

// Records the object driving this call. The same entity as last time, still alive, needs
// nothing: the common case, free of casts and reference counts.
inline bool SameLiveUpdater(const System::Object* updater, const System::Object* last, bool tracked,
                            const std::weak_ptr<const void>& life) noexcept {
    return updater == last && tracked && !life.expired();
}

// Gives whether the updater's life is now watched.
bool NoteUpdater(const System::Object* updater, const System::Object*& last, std::weak_ptr<const void>& life) {
    last = updater;
    life.reset();
    if (auto* entity = dynamic_cast<const Entity*>(updater)) {
        auto alive = entity->weak_from_this();
        if (!alive.expired()) {
            life = std::move(alive);
            return true;
        }
    }
    return false;
}

// The engine's frame number, read once by the outermost walk on this thread and shared by
// every entity it reaches: the number cannot change while one frame's walk runs, and the
// read is a call into the engine that would otherwise be paid twice per entity and frame.
struct WalkFrame {
    int depth = 0;
    int frame = 0;
    const EntityDetail::WalkOrder* order = nullptr;  // the outermost walk's, for cache hints
};
thread_local WalkFrame t_walkFrame __attribute__((tls_model("initial-exec")));

inline int CurrentFrame() {
    const WalkFrame& walk = t_walkFrame;
    return walk.depth > 0 ? walk.frame : Engine::Time::frameCount();
}

// Asks the cache for the first entities of an outermost walk's order.
void WarmFirst(const EntityDetail::WalkOrder& order) noexcept;

// Held by a walk over children: what they read as the frame is the one their parent read.
// The outermost walk also holds its tree's visit order for the walks inside it.
class FrameOfWalk {
public:
    // `order`: the tree's visit order when this is the outermost walk, else null.
    FrameOfWalk(int frame, std::shared_ptr<const EntityDetail::WalkOrder> order) noexcept : _order(std::move(order)) {
        if (t_walkFrame.depth++ == 0) {
            t_walkFrame.frame = frame;
            t_walkFrame.order = _order.get();
            if (_order) WarmFirst(*_order);
        }
    }
    static bool Outermost() noexcept { return t_walkFrame.depth == 0; }
    ~FrameOfWalk() {
        if (--t_walkFrame.depth == 0) t_walkFrame.order = nullptr;
    }
    FrameOfWalk(const FrameOfWalk&) = delete;
    FrameOfWalk& operator=(const FrameOfWalk&) = delete;

private:
    std::shared_ptr<const EntityDetail::WalkOrder> _order;
};

// The failure reports of the walks, out of line so the update paths stay short.
[[gnu::cold, gnu::noinline]] void ReportUpdateError(const Entity& entity) {
    CommonLog::Error(String::Format("Error in updating bean {0}: {1}", entity.ToString(),
                                    MessageAndStack(std::current_exception())));
}

[[gnu::cold, gnu::noinline]] void ReportLateUpdateError(const Entity& entity) {
    CommonLog::Error(String::Format("Error in lateUpdating bean {0}: {1}", entity.ToString(),
                                    System::ExceptionText(std::current_exception())));
}

[[gnu::cold, gnu::noinline]] void ReportChildError(const Entity& parent, const char* what, const IEntity* child) {
    CommonLog::Error(String::Format("{0} Error in {1} this sub bean {2}: {3}", parent.ToString(), what, TextOf(child),
                                    System::ExceptionText(std::current_exception())));
}

// A hint only: GCC drops __builtin_prefetch where its analysis sees no other effect. A memory
// operand lets an offset from one base go in the instruction. Never a fault, even when the
// line is gone: the hints may name freed entities.
[[gnu::always_inline]] inline void Prefetch(const void* p) noexcept {
    asm volatile("prefetcht0 %0" ::"m"(*static_cast<const char*>(p)));
}

// A walk through the child lists waits on each list and then on each child in turn, where a
// loop over a flat array has every address at hand and overlaps the misses; the order gives
// the walks the addresses ahead. How far ahead, in entities: about one memory latency of
// walking (measured on a 100,000-entity tree).
constexpr std::uint32_t kWarmAhead = 32;
// A changed tree keeps its old order for up to this many frames: a game that changes its
// trees every frame would otherwise pay a second walk each frame to make the order again.
constexpr int kWalkOrderFrames = 16;

// Any child list changed since this number was read.
std::atomic<std::uint64_t> g_treesGeneration{1};

struct WalkOrders {
    std::mutex lock;
    std::unordered_map<const Entity*, std::shared_ptr<const EntityDetail::WalkOrder>> byRoot;
};
// Left alive at exit: entities may outlive static destruction.
WalkOrders& TheWalkOrders() {
    static auto* orders = new WalkOrders();
    return *orders;
}

} // namespace

struct EntityDetail::WalkOrder {
    struct Step {
        const void* entity;  // only compared and prefetched: a stale order may name freed ones
        const void* list;    // its child list's data, as it was; null without children
    };
    // The walked entities, then kWarmAhead steps that name WarmPad and no list, so that the
    // step kWarmAhead places after any walked one exists and a hint needs no range check.
    std::vector<Step> steps;
    std::size_t walked = 0;
    std::uint64_t generation = 0;
    int madeIn = 0;  // frame
};

void Entity::TreesChanged() noexcept { g_treesGeneration.fetch_add(1, std::memory_order_relaxed); }

void Entity::ForgetWalkOrder(const Entity* root) noexcept {
    std::shared_ptr<const EntityDetail::WalkOrder> dropped;  // freed outside the lock
    WalkOrders& orders = TheWalkOrders();
    std::lock_guard guard(orders.lock);
    if (auto it = orders.byRoot.find(root); it != orders.byRoot.end()) {
        dropped = std::move(it->second);
        orders.byRoot.erase(it);
    }
}

std::shared_ptr<const EntityDetail::WalkOrder> Entity::WalkOrderOf(const Entity& root, int frame) {
    const std::uint64_t generation = g_treesGeneration.load(std::memory_order_relaxed);
    WalkOrders& orders = TheWalkOrders();
    std::lock_guard guard(orders.lock);
    // Hints only: a walk without them, when memory runs short, is a walk all the same.
    try {
        auto& slot = orders.byRoot[&root];
        root._hasWalkOrder = true;
        const long long age = static_cast<long long>(frame) - (slot ? slot->madeIn : 0);
        if (slot && (slot->generation == generation || (age >= 0 && age < kWalkOrderFrames))) return slot;
        auto next = std::make_shared<EntityDetail::WalkOrder>();
        next->generation = generation;
        next->madeIn = frame;
        root.FillWalkOrder(*next);
        slot = std::move(next);
        return slot;
    } catch (...) {
        return nullptr;
    }
}

namespace {
// What the padding steps ask the cache for.
alignas(64) const char WarmPad[256] = {};
} // namespace

// Depth first, as the walks go: each inline-driven child, then its own children.
void Entity::FillWalkOrder(EntityDetail::WalkOrder& order) const {
    std::vector<std::pair<const Entity*, std::size_t>> pending{{this, 0}};
    while (!pending.empty()) {
        const Entity* node = pending.back().first;
        const std::size_t next = pending.back().second++;
        if (next >= node->_entityViews.size() || order.steps.size() >= UINT32_MAX - 1) {
            pending.pop_back();
            continue;
        }
        const Entity* child = node->_entityViews[next];
        if (child == nullptr) continue;
        child->_walkIndex.store(static_cast<std::uint32_t>(order.steps.size()), std::memory_order_relaxed);
        const void* list = child->_entityViews.data();
        order.steps.push_back({child, list});
        if (child->_hasChildren) pending.emplace_back(child, 0);
    }
    order.walked = order.steps.size();
    order.steps.resize(order.walked + kWarmAhead, {WarmPad, nullptr});
}

namespace {

// The entity's own fields and the first ones of its class, and its child list.
[[gnu::always_inline]] inline void Warm(const EntityDetail::WalkOrder::Step& step) noexcept {
    const char* front = reinterpret_cast<const char*>(step.entity);
    Prefetch(front);
    Prefetch(front + 64);
    Prefetch(front + 128);
    Prefetch(front + 192);
    // A leaf asks for no list: a prefetch of one shared line for each leaf cost the walks of
    // a 100,000-entity tree a tenth of their time.
    if (step.list != nullptr) Prefetch(step.list);
}

void WarmFirst(const EntityDetail::WalkOrder& order) noexcept {
    for (std::size_t i = 0; i < kWarmAhead && i < order.walked; ++i) Warm(order.steps[i]);
}

// The outermost walk's order as one walk over a child list reads it, once: the order stays
// alive and unchanged until the outermost walk ends. Without an order nothing is walked.
struct WalkHints {
    const EntityDetail::WalkOrder::Step* steps = nullptr;
    std::size_t walked = 0;

    WalkHints() noexcept {
        if (const EntityDetail::WalkOrder* order = t_walkFrame.order) {
            steps = order->steps.data();
            walked = order->walked;
        }
    }
    // Asks the cache for the entity a few places after `child`, whose place is `at`.
    [[gnu::always_inline]] void WarmAhead(const Entity* child, std::uint32_t at) const noexcept {
        if (at < walked && steps[at].entity == child) Warm(steps[at + kWarmAhead]);
    }
};

} // namespace

// Update's steps after the frame and the updater are recorded: the hook, then the timers
// when one counts, the children, the deferred changes. `held`: see UpdateRest.
[[gnu::always_inline]] inline void Entity::UpdateSteps(float elapseSeconds, float realElapseSeconds, int frame,
                                                       bool held) {
    bool timerCounts = false;
    try {
        OnUpdate(elapseSeconds, realElapseSeconds);
        // Idle slots are the common case: the list counts its armed slots, so none is read.
        timerCounts = timers.Armed() != 0;
    } catch (...) {
        ReportUpdateError(*this);
    }
    // The rest is apart so that an idle leaf's update holds no reference and stays short.
    if (timerCounts || _hasChildren) UpdateRest(elapseSeconds, realElapseSeconds, frame, timerCounts, held);
    else if (_hasCold) ApplyPending();
}

// LateUpdate's steps after the frame and the updater are recorded.
[[gnu::always_inline]] inline void Entity::LateUpdateSteps(float elapseSeconds, float realElapseSeconds, int frame,
                                                           bool held) {
    try {
        OnLateUpdate(elapseSeconds, realElapseSeconds);
    } catch (...) {
        ReportLateUpdateError(*this);
    }
    if (_hasChildren) LateUpdateChildren(elapseSeconds, realElapseSeconds, frame, held);
}

void Entity::Update(float elapseSeconds, float realElapseSeconds, const System::Object* updater) {
    if (!_startInitialized) Init();
    if (!_isSelfInitialized) return;
    const int frame = CurrentFrame();
    if (frame == _lastUpdateFrameCount) ThrowSecondCall(false, updater);
    _lastUpdateFrameCount = frame;
    if (!SameLiveUpdater(updater, _lastUpdater, _lastUpdaterTracked, _lastUpdaterLife)) {
        _lastUpdaterTracked = NoteUpdater(updater, _lastUpdater, _lastUpdaterLife);
        _lastUpdaterByWalk = false;
    }
    UpdateSteps(elapseSeconds, realElapseSeconds, frame, false);
}

void Entity::UpdateRest(float elapseSeconds, float realElapseSeconds, int frame, bool stepTimers, bool held) {
    // Taken before a timer callback or a child runs: either may drop the last owner of
    // this entity, which must outlive this call. A parent's walk holds its children already:
    // their list keeps every one until the walk ends.
    std::shared_ptr<Entity> keep;
    if (stepTimers) {
        try {
            StepTimers(elapseSeconds, realElapseSeconds, keep);
        } catch (...) {
            ReportUpdateError(*this);
        }
    }
    if (!_entities.empty()) {
        if (!keep && !held) keep = weak_from_this().lock();
        UpdateChildren(elapseSeconds, realElapseSeconds, frame);
    }
    if (_cold) ApplyPending();
}

// A child's Update as its parent's walk drives it: the child's Update is Entity's own (the
// walk knows it from registration), it has started, and the frame is the walk's. The same
// steps as Update, inlined into the walk so that an idle leaf costs no call of its own.
//
// The updater record needs no life check once a walk of this parent has checked it: the
// parent is alive while it walks, and every registration clears the mark, so a record
// left by an earlier object at the parent's address is checked again.
[[gnu::always_inline]] inline void Entity::UpdateAsChild(float elapseSeconds, float realElapseSeconds,
                                                         const Entity* parent, int frame) {
    if (!_isSelfInitialized) return;
    if (frame == _lastUpdateFrameCount) ThrowSecondCall(false, parent);
    _lastUpdateFrameCount = frame;
    if (_lastUpdater != parent || !_lastUpdaterByWalk) [[unlikely]] {
        if (!SameLiveUpdater(parent, _lastUpdater, _lastUpdaterTracked, _lastUpdaterLife))
            _lastUpdaterTracked = NoteUpdater(parent, _lastUpdater, _lastUpdaterLife);
        _lastUpdaterByWalk = true;
    }
    UpdateSteps(elapseSeconds, realElapseSeconds, frame, true);
}

[[gnu::always_inline]] inline void Entity::LateUpdateAsChild(float elapseSeconds, float realElapseSeconds,
                                                             const Entity* parent, int frame) {
    if (!_startInitialized || !_isSelfInitialized) return;
    if (frame == _lastLateUpdateFrameCount) ThrowSecondCall(true, parent);
    _lastLateUpdateFrameCount = frame;
    if (_lastLateUpdater != parent || !_lastLateUpdaterByWalk) [[unlikely]] {
        if (!SameLiveUpdater(parent, _lastLateUpdater, _lastLateUpdaterTracked, _lastLateUpdaterLife))
            _lastLateUpdaterTracked = NoteUpdater(parent, _lastLateUpdater, _lastLateUpdaterLife);
        _lastLateUpdaterByWalk = true;
    }
    LateUpdateSteps(elapseSeconds, realElapseSeconds, frame, true);
}

void Entity::ThrowSecondCall(bool late, const System::Object* updater) const {
    if (late)
        throw System::InvalidOperationException(String::Format(
            " Bean {0}'s LateUpdate has been called multiple times this frame, last updater {1}, this updater {2}",
            ToString(), UpdaterText(_lastLateUpdater, _lastLateUpdaterLife, _lastLateUpdaterTracked),
            UpdaterText(updater, {}, false)));
    throw System::InvalidOperationException(String::Format(
        " Bean {0}'s Update has been called multiple times this frame, last updater {1}, this updater {2}",
        ToString(), UpdaterText(_lastUpdater, _lastUpdaterLife, _lastUpdaterTracked), UpdaterText(updater, {}, false)));
}

void Entity::UpdateChildren(float elapseSeconds, float realElapseSeconds, int frame) {
    const FrameOfWalk walkFrame(frame, FrameOfWalk::Outermost() ? WalkOrderOf(*this, frame) : nullptr);
    WalkLock lock(_walkLocked, _walkOwner);
    WalkScope walk(_walkDepth);
    const WalkHints hints;
    // By index with the bound read again: a Clear from inside the walk ends it. A child
    // stays in the list (or in the retired list) until the walk ends, so the raw pointers
    // cannot dangle.
    for (std::size_t i = 0; i < _entities.size(); ++i) {
        Entity* view = _entityViews[i];
        const Cold* cold = _cold.get();
        // The common case: a started entity child and no pending or paused lists.
        if (view && !cold && view->_startInitialized) [[likely]] {
            hints.WarmAhead(view, view->_walkIndex.load(std::memory_order_relaxed));
            try {
                view->UpdateAsChild(elapseSeconds, realElapseSeconds, this, frame);
            } catch (...) {
                ReportChildError(*this, "updating", view);
            }
            continue;
        }
        IEntity* child = _entities[i].get();
        if (!child) continue;
        if (cold && cold->Pending(child)) continue;
        if (!(view ? view->StartInitialized() : child->StartInitialized())) {
            try {
                if (view) view->Init();
                else child->Init();
            } catch (...) {
                CommonLog::Error(String::Format("{0} Error in init this sub bean {1}: {2}", ToString(),
                                                TextOf(child), System::ExceptionText(std::current_exception())));
            }
            cold = _cold.get();
        }
        if (cold && cold->Paused(child)) continue;
        try {
            if (view) view->Update(elapseSeconds, realElapseSeconds, this);
            else child->Update(elapseSeconds, realElapseSeconds, this);
        } catch (...) {
            ReportChildError(*this, "updating", child);
        }
    }
}

void Entity::EndWalk() noexcept {
    if (_walkDepth == 0 && _cold && !_cold->retired.empty()) {
        Children retired;
        retired.swap(_cold->retired);
    }
}

void Entity::ApplyPending() {
    if (_walkDepth > 0) return;  // an outer walk is still running; its Update applies them
    if (!_cold) return;
    EndWalk();
    if (_cold->toRemove.empty() && _cold->toAdd.empty()) return;
    Children removes;
    Children adds;
    removes.swap(_cold->toRemove);
    adds.swap(_cold->toAdd);
    for (auto& entity : removes) UnRegister(entity, false, false);
    for (auto& entity : adds) {
        try {
            Register(entity, false, false);
        } catch (...) {
            // The tree changed since the entity was queued and it would now be its own ancestor.
            CommonLog::Error(std::current_exception());
        }
    }
}

void Entity::LateUpdate(float elapseSeconds, float realElapseSeconds, const System::Object* updater) {
    if (!_startInitialized || !_isSelfInitialized) return;
    const int frame = CurrentFrame();
    if (frame == _lastLateUpdateFrameCount) ThrowSecondCall(true, updater);
    _lastLateUpdateFrameCount = frame;
    if (!SameLiveUpdater(updater, _lastLateUpdater, _lastLateUpdaterTracked, _lastLateUpdaterLife)) {
        _lastLateUpdaterTracked = NoteUpdater(updater, _lastLateUpdater, _lastLateUpdaterLife);
        _lastLateUpdaterByWalk = false;
    }
    LateUpdateSteps(elapseSeconds, realElapseSeconds, frame, false);
}

void Entity::LateUpdateChildren(float elapseSeconds, float realElapseSeconds, int frame, bool held) {
    const FrameOfWalk walkFrame(frame, FrameOfWalk::Outermost() ? WalkOrderOf(*this, frame) : nullptr);
    // A child may drop this entity's last owner; a parent's walk holds it already.
    std::shared_ptr<Entity> keep;
    if (!held) keep = weak_from_this().lock();
    {
        WalkScope walk(_walkDepth);
        const WalkHints hints;
        for (std::size_t i = 0; i < _entities.size(); ++i) {
            Entity* view = _entityViews[i];
            const Cold* cold = _cold.get();
            if (view && !cold) [[likely]] {
                hints.WarmAhead(view, view->_walkIndex.load(std::memory_order_relaxed));
                try {
                    view->LateUpdateAsChild(elapseSeconds, realElapseSeconds, this, frame);
                } catch (...) {
                    ReportChildError(*this, "lateUpdating", view);
                }
                continue;
            }
            IEntity* child = _entities[i].get();
            if (!child) continue;
            if (cold && cold->Paused(child)) continue;
            try {
                if (view) view->LateUpdateAsChild(elapseSeconds, realElapseSeconds, this, frame);
                else child->LateUpdate(elapseSeconds, realElapseSeconds, this);
            } catch (...) {
                ReportChildError(*this, "lateUpdating", child);
            }
        }
    }
    if (_cold) EndWalk();
}

void Entity::FixedUpdate(const System::Object*) {
    if (!_startInitialized || !_isSelfInitialized) return;
    try {
        OnFixedUpdate();
    } catch (...) {
        CommonLog::Error(
            String::Format("Error in fixedUpdating bean {0}: {1}", ToString(), System::ExceptionText(std::current_exception())));
    }
    if (_entities.empty()) return;
    const auto keep = weak_from_this().lock();  // a child may drop this entity's last owner
    {
        WalkScope walk(_walkDepth);
        for (std::size_t i = 0; i < _entities.size(); ++i) {
            IEntity* child = _entities[i].get();
            Entity* view = _entityViews[i];
            if (!child) continue;
            if (const Cold* cold = _cold.get(); cold && cold->Paused(child)) continue;
            try {
                if (view) view->FixedUpdate(this);
                else child->FixedUpdate(this);
            } catch (...) {
                CommonLog::Error(String::Format("{0} Error in fixedUpdating this sub bean {1}: {2}", ToString(),
                                                TextOf(child), System::ExceptionText(std::current_exception())));
            }
        }
    }
    if (_cold) EndWalk();
}

void Entity::Clear() {
    if (!_startInitialized) return;
    _startInitialized = false;
    const auto keep = weak_from_this().lock();  // a child's Clear may drop this entity's last owner
    // Every step runs even when an earlier one fails, so the entity is fully cleared before
    // it can be reused; the first failure is rethrown at the end, later ones are logged.
    std::exception_ptr first;
    auto step = [&first](auto&& body) {
        try {
            body();
        } catch (...) {
            if (!first) first = std::current_exception();
            else CommonLog::Error("Bean Clear Error : " + MessageAndStack(std::current_exception()));
        }
    };
    const Children children = _entities;
    for (const auto& child : children)
        step([&] {
            if (child) child->Clear();
        });
    step([&] { ResetAsyncTrackers(); });
    step([&] { OnClear(); });
    step([&] { StartClearAsync(); });
    step([&] { ResetAllTimers(); });
    DropChildren();
    _isSelfInitialized = false;
    if (first) std::rethrow_exception(first);
}

void Entity::StartClearAsync() {
    _clearing = true;
    const bool named = _cold && _cold->nameSet;
    const std::string setName = named ? Name() : std::string();
    auto nameAtStart = [&] { return named ? setName : GetType().FullName(); };
    Task<> hook;
    std::exception_ptr error;
    try {
        hook = OnClearAsync();
    } catch (...) {
        error = std::current_exception();
    }
    if (!error && !hook.IsCompleted()) {
        RunClearAsync(weak_from_this(), std::move(hook), nameAtStart()).Forget();
        return;
    }
    if (!error) error = OutcomeOf(hook);
    FinishClear(error, error ? nameAtStart() : std::string());
}

Entity::Task<> Entity::RunClearAsync(std::weak_ptr<Entity> weak, Task<> hook, std::string name) {
    {
        CompletionAwaiter finished{hook};
        co_await finished;
    }
    auto self = weak.lock();
    if (!self) co_return;
    self->FinishClear(OutcomeOf(hook), name);
}

void Entity::FinishClear(const std::exception_ptr& error, const std::string& name) {
    if (error) {
        CommonLog::Error(String::Format("bean {0} OnClearAsync Error : {1}", name, System::ExceptionText(error)));
        return;
    }
    _clearing = false;
}

// --- children ----------------------------------------------------------------------------

// Whether the walks may drive the entity through their inlined steps: its Update and
// LateUpdate are Entity's own. GCC resolves a bound member pointer to the final overrider;
// elsewhere every child takes the virtual calls.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpmf-conversions"
bool Entity::DrivenAsEntity(Entity& entity) noexcept {
    using Step = void (*)(Entity*, float, float, const System::Object*);
    return reinterpret_cast<Step>(entity.*(&Entity::Update)) == reinterpret_cast<Step>(&Entity::Update) &&
           reinterpret_cast<Step>(entity.*(&Entity::LateUpdate)) == reinterpret_cast<Step>(&Entity::LateUpdate);
}
#pragma GCC diagnostic pop
#else
bool Entity::DrivenAsEntity(Entity&) noexcept { return false; }
#endif

void Entity::AddChild(const std::shared_ptr<IEntity>& entity) {
    if (Contains(_entities, entity.get())) return;
    Entity* view = dynamic_cast<Entity*>(entity.get());
    if (view) {
        // A new parent: its walks check the updater records again.
        view->_lastUpdaterByWalk = false;
        view->_lastLateUpdaterByWalk = false;
        if (!DrivenAsEntity(*view)) view = nullptr;
    }
    _entities.push_back(entity);
    try {
        _entityViews.push_back(view);
    } catch (...) {
        _entities.pop_back();
        throw;
    }
    _hasChildren = true;
    TreesChanged();
}

void Entity::RemoveChild(const IEntity* entity) {
    auto it = std::find_if(_entities.begin(), _entities.end(), [entity](const auto& e) { return e.get() == entity; });
    if (it == _entities.end()) return;
    _entityViews.erase(_entityViews.begin() + (it - _entities.begin()));
    _entities.erase(it);
    _hasChildren = !_entities.empty();
    TreesChanged();
}

void Entity::DropChildren() {
    _entityViews.clear();
    if (_walkDepth > 0) {
        // A walk is inside one of these children: they are released when it ends.
        Children& retired = ColdBlock().retired;
        for (auto& child : _entities) retired.push_back(std::move(child));
    }
    _entities.clear();
    _hasChildren = false;
    TreesChanged();
}

bool Entity::WouldCycle(const IEntity* candidate) const {
    const IEntity* me = this;
    std::vector<const IEntity*> pending{candidate};
    std::unordered_set<const IEntity*> seen;
    while (!pending.empty()) {
        const IEntity* current = pending.back();
        pending.pop_back();
        if (current == me) return true;
        if (!seen.insert(current).second) continue;
        auto* entity = dynamic_cast<const Entity*>(current);
        if (entity == nullptr) continue;
        for (const auto& c : entity->_entities)
            if (c) pending.push_back(c.get());
        if (entity->_cold)
            for (const auto& c : entity->_cold->toAdd)
                if (c) pending.push_back(c.get());
    }
    return false;
}

bool Entity::IsChild(const std::shared_ptr<IEntity>& entity) const { return Contains(_entities, entity.get()); }

void Entity::Register(const std::shared_ptr<IEntity>& entity, bool safe, bool initNow) {
    if (!entity) throw System::ArgumentNullException("entity");
    if (WouldCycle(entity.get()))
        throw System::InvalidOperationException(String::Format(
            "Cannot register {0} under {1}: an entity cannot be a child of itself or of one of its descendants.",
            TextOf(entity.get()), ToString()));
    if (_cold) Remove(_cold->toRemove, entity.get());
    if (safe) {
        AddUnique(ColdBlock().toAdd, entity);
    } else if (_walkDepth > 0) {
        // A direct change inside a walk waits for its end; a present child stays as it is.
        if (!IsChild(entity)) AddUnique(ColdBlock().toAdd, entity);
    } else {
        AddChild(entity);
    }
    if (initNow) entity->Init();
}

void Entity::UnRegister(const std::shared_ptr<IEntity>& entity, bool safe, bool clearNow) {
    if (!entity) throw System::ArgumentNullException("entity");
    if (_cold) Remove(_cold->toAdd, entity.get());
    if (safe || _walkDepth > 0) AddUnique(ColdBlock().toRemove, entity);
    else RemoveChild(entity.get());
    if (clearNow) entity->Clear();
}

void Entity::UnRegisterAll() {
    if (_walkDepth > 0) {
        for (const auto& child : _entities)
            if (child) AddUnique(ColdBlock().toRemove, child);
        return;
    }
    _entities.clear();
    _entityViews.clear();
    _hasChildren = false;
    TreesChanged();
}

void Entity::PauseSubUpdate(const std::shared_ptr<IEntity>& entity) {
    if (entity && IsChild(entity)) AddUnique(ColdBlock().toPause, entity);
    else CommonLog::Error(String::Format("cannot pause {0}'s update", TextOf(entity.get())));
}

void Entity::ResumeSubUpdate(const std::shared_ptr<IEntity>& entity) {
    if (entity && IsChild(entity)) {
        if (_cold) Remove(_cold->toPause, entity.get());
    } else {
        CommonLog::Error(String::Format("cannot pause {0}'s update", TextOf(entity.get())));
    }
}

const std::shared_ptr<Patterns::IBehavior>* Entity::FindBehavior(std::type_index key) const {
    if (!_cold) return nullptr;
    auto it = _cold->behaviors.find(key);
    return it == _cold->behaviors.end() ? nullptr : &it->second;
}

const std::shared_ptr<Patterns::IBehavior>& Entity::NoBehaviorCache() const noexcept {
    static const std::shared_ptr<Patterns::IBehavior> none;
    return _cold ? _cold->noBehaviorCache : none;
}

void Entity::SetNoBehaviorCache(std::shared_ptr<Patterns::IBehavior> behavior) {
    if (!behavior && !_cold) return;
    ColdBlock().noBehaviorCache = std::move(behavior);
}

void Entity::SetBehaviorCore(std::type_index key, std::shared_ptr<Patterns::IBehavior> behavior) {
    if (!behavior) throw System::ArgumentNullException("behavior");
    behavior->Init();
    auto& behaviors = ColdBlock().behaviors;
    auto it = behaviors.find(key);
    // Setting the stored behaviour again must not clear the one just initialised.
    if (it != behaviors.end() && it->second && it->second != behavior) {
        auto previous = it->second;
        UnRegister(previous, true, false);
        previous->Clear();
    }
    // Looked up again: the previous behaviour's Clear may have changed the map.
    ColdBlock().behaviors[key] = behavior;
    Register(behavior, true, false);
}

std::string Entity::UpdaterText(const System::Object* updater, const std::weak_ptr<const void>& life,
                                bool tracked) const {
    if (updater == nullptr || (tracked && life.expired())) return {};
    return updater->ToString();
}

// --- timer slots -------------------------------------------------------------------------

void Entity::StepTimers(float elapseSeconds, float realElapseSeconds, std::shared_ptr<Entity>& keep) {
    for (std::size_t i = 0; i < timers.size(); ++i) {
        IndexedTimer* counting = timers[i].get();
        if (!counting || !counting->isActive) continue;
        counting->timer += counting->useRealTime ? realElapseSeconds : elapseSeconds;
        if (!(counting->duration <= counting->timer)) continue;
        // Held from here on: the callbacks may replace the slot or the whole array.
        std::shared_ptr<IndexedTimer> slot = timers[i];
        if (!keep) keep = weak_from_this().lock();  // a callback may drop this entity's last owner
        slot->isProtected = false;
        if (slot->isLoop) {
            slot->On(slot->duration, true);
        } else {
            slot->isActive = false;
            slot->isLoop = false;
            slot->timer = 0;
        }
        try {
            OnTimerFinish(static_cast<int>(i), *slot);
            if (slot->action) {
                auto action = slot->action;  // the action may re-arm or replace its own slot
                action();
            }
        } catch (...) {
            CommonLog::Error(
                String::Format("{0} timer finish error : {1}", ToString(), System::ExceptionText(std::current_exception())));
        }
    }
}

void Entity::SetTimer(float duration, int index, bool isLoop) { SetTimerInternal(duration, index, isLoop, false); }

void Entity::SetRealTimer(float duration, int index, bool isLoop) { SetTimerInternal(duration, index, isLoop, true); }

void Entity::SetTimerInternal(float duration, int index, bool isLoop, bool useRealtimeScale) {
    timers.Arm(Name(), duration, index, isLoop, useRealtimeScale);
}

void Entity::ProtectTimer(int index, std::string_view) { timers.Protect(index); }

std::shared_ptr<IndexedTimer> Entity::GetTimerState(int index) { return timers.Get(index); }

int Entity::GetAvailableTimerIndex() { return timers.FreeIndex(); }

void Entity::ResetAllTimers() {
    for (auto& slot : timers)
        if (slot) slot->Clear();
}

// --- scheduled calls ---------------------------------------------------------------------

void Entity::ExecuteDelay(std::function<void()> method, float delay) {
    timers.ScheduleCall(Name(), std::move(method), delay, false);
}

void Entity::ExecuteLoopAction(std::function<void()> method, float delay) {
    timers.ScheduleCall(Name(), std::move(method), delay, true);
}

void Entity::ExecuteLoopAsync(std::function<Task<>()> asyncFunc, float delay) {
    if (!(delay > 0) || !asyncFunc) return;
    const int index = GetAvailableTimerIndex();
    if (index == -1) return;
    SetTimerInternal(delay, index, false, false);
    // Held while its work runs: otherwise another scheduled call would take the idle slot and
    // the loop would re-arm it with its own interval.
    const std::uint64_t loop = timers.HoldForLoop(index);
    std::weak_ptr<Entity> weak = weak_from_this();
    const std::uint32_t generation = _initGeneration;
    timers[static_cast<std::size_t>(index)]->action = [weak, asyncFunc = std::move(asyncFunc), index, delay, generation, loop] {
        if (auto self = weak.lock()) self->RunLoopAsync(weak, asyncFunc, index, delay, generation, loop).Forget();
    };
}

Entity::Task<> Entity::RunLoopAsync(std::weak_ptr<Entity> weak, std::function<Task<>()> asyncFunc, int index,
                                    float delay, std::uint32_t generation, std::uint64_t loop) {
    Task<> work = StartTask(asyncFunc);
    {
        CompletionAwaiter finished{work};
        co_await finished;
    }
    std::exception_ptr error = OutcomeOf(work);
    auto self = weak.lock();
    if (!self) co_return;
    if (error) CommonLog::Error(String::Format("ExecuteLoopAsync error: {0}", System::ExceptionText(error)));
    // A clear ends the loop, also when the entity has been initialised again meanwhile; a slot
    // the loop no longer holds (reset, or a fresh array) belongs to someone else now.
    if (!self->_startInitialized || self->_initGeneration != generation) co_return;
    if (self->timers.HeldByLoop(index, loop)) self->SetTimerInternal(delay, index, false, false);
}

// --- run-once work -----------------------------------------------------------------------

void Entity::ExecuteOnce(System::Delegate<void()> action, bool trueToExecute, bool autoRelease) {
    if (!trueToExecute) return;
    if (!action) throw System::ArgumentNullException("action");
    auto key = JobKey::Of(action);
    const bool seen = _cold && _cold->executed.contains(key);
    if (seen && !autoRelease) return;
    action();
    if (!seen) ColdBlock().executed.insert(std::move(key));
}

bool Entity::ExecuteOnce(System::Delegate<Task<>()> asyncFunc, bool autoRelease, std::function<void()> onComplete,
                         std::string_view customKey) {
    if (!asyncFunc) return true;
    auto key = customKey.empty() ? JobKey::Of(asyncFunc) : JobKey::Text(std::string(customKey));
    return ExecuteOnceCore(std::move(key), std::move(asyncFunc), autoRelease, std::move(onComplete), nullptr, true);
}

bool Entity::ExecuteTask(Task<> task, std::function<void()> onComplete) {
    System::Delegate<Task<>()> job([task]() { return task; });
    return ExecuteOnceCore(JobKey::Unique(), std::move(job), true, std::move(onComplete), nullptr, true);
}

bool Entity::ExecuteOnceCore(JobKey key, System::Delegate<Task<>()> asyncFunc, bool autoRelease,
                             std::function<void()> onComplete, std::function<void()> afterFinish, bool logInfo) {
    if (!asyncFunc) return true;
    for (;;) {
        Cold& cold = ColdBlock();
        cold.callbacks[key] = onComplete;
        auto running = cold.executing.find(key);
        if (running == cold.executing.end()) {
            cold.autoRelease[key] = autoRelease;
            RunJob(weak_from_this(), key, asyncFunc, afterFinish, Source().Token(), logInfo).Forget();
            return true;
        }
        if (running->second) return true;
        auto release = cold.autoRelease.find(key);
        if (release == cold.autoRelease.end() || !release->second) return false;
        cold.executing.erase(running);
        if (logInfo)
            CommonLog::Log(
                String::Format("Execute async task finished and autoreleased, new count: {0}", RunningJobCount()));
    }
}

Entity::Task<> Entity::RunJob(std::weak_ptr<Entity> weak, JobKey key, System::Delegate<Task<>()> asyncFunc,
                              std::function<void()> afterFinish, CancellationToken token, bool logInfo) {
    ColdBlock().executing[key] = true;
    if (logInfo) CommonLog::Log(String::Format("Execute new async task, new count: {0}", RunningJobCount()));
    Task<> work;
    std::exception_ptr error;
    try {
        work = asyncFunc();
    } catch (...) {
        error = std::current_exception();
    }
    Entity* self = this;
    std::shared_ptr<Entity> keep;
    if (!error) {
        Task<> guarded = AttachExternalCancellation(work, token);
        if (!guarded.IsCompleted()) {
            CompletionAwaiter finished{guarded};
            co_await finished;
            // Cleared meanwhile: every key is forgotten and the job ends silently.
            if (token.IsCancellationRequested()) co_return;
            keep = weak.lock();
            if (!keep) co_return;
            self = keep.get();
        }
        error = OutcomeOf(guarded);
    }
    if (token.IsCancellationRequested()) co_return;  // the job cleared its own entity
    // Finished at once: the callbacks below may drop the entity's last owner.
    if (!keep) keep = weak.lock();

    auto markFinished = [self, &key] {
        auto& executing = self->ColdBlock().executing;
        auto it = executing.find(key);
        if (it != executing.end()) it->second = false;
    };
    if (error) {
        // A job that cancelled itself is finished too, silently.
        if (!IsCancellation(error))
            CommonLog::Error(String::Format("ExecuteAsyncFirst error: {0}", System::ExceptionText(error)));
        markFinished();
        co_return;
    }
    markFinished();
    try {
        if (afterFinish) afterFinish();
        std::function<void()> callback;
        if (!token.IsCancellationRequested()) {
            auto& callbacks = self->ColdBlock().callbacks;
            auto it = callbacks.find(key);
            if (it != callbacks.end()) callback = it->second;
        }
        if (callback) callback();
    } catch (...) {
        CommonLog::Error(String::Format("ExecuteAsyncFirst error: {0}", System::ExceptionText(std::current_exception())));
    }
}

bool Entity::AnyAsync() const {
    return _cold && std::any_of(_cold->executing.begin(), _cold->executing.end(),
                                [](const auto& entry) { return entry.second; });
}

int Entity::RunningJobCount() const {
    if (!_cold) return 0;
    return static_cast<int>(std::count_if(_cold->executing.begin(), _cold->executing.end(),
                                          [](const auto& entry) { return entry.second; }));
}

void Entity::ResetAsyncTrackers() {
    ++_sourceEpoch;
    if (!_cold) return;
    Cold& cold = *_cold;
    // The old source's jobs resume here as cancelled and leave the bookkeeping alone; the
    // next use makes a fresh source.
    std::optional<CancellationTokenSource> old = std::move(cold.source);
    cold.source.reset();
    cold.executing.clear();
    cold.executed.clear();
    cold.autoRelease.clear();
    cold.callbacks.clear();
    if (!old) return;
    try {
        old->Cancel();
    } catch (...) {
        old->Dispose();
        throw;
    }
    old->Dispose();
}

// --- safe wrappers -----------------------------------------------------------------------

void Entity::LogSafeFailure(const std::string& function, const std::exception_ptr& error) {
    CommonLog::Error(error, String::Format("safe function {0} has an exception {1}", function, System::ExceptionText(error)));
}

void Entity::Safe(System::Delegate<void()> action) {
    try {
        action();
    } catch (...) {
        LogSafeFailure(action.MethodName(), std::current_exception());
    }
}

Entity::Task<> Entity::Safe(System::Delegate<Task<>()> asyncFunc) {
    Task<> work = StartTask(asyncFunc);
    {
        CompletionAwaiter finished{work};
        co_await finished;
    }
    std::exception_ptr error = OutcomeOf(work);
    if (error) LogSafeFailure(asyncFunc.MethodName(), error);
}

Entity::Task<> Entity::Safe(Task<> task) {
    return Safe(System::Delegate<Task<>()>([task]() { return task; }));
}

} // namespace ModuleRuntime
