/*
 * Shows and hides a panel's view, fits its content to the screen's safe area and plays its open
 * and close tweens. Waking picks the node to animate and then builds the layout, which moves the
 * canvas's children under generated nodes; each relayout first undoes the previous one. While
 * open, the view listens for screen changes and rebuilds the layout a few frames after one. Open
 * also records the resting pose that the open tween ends at, so it belongs before DoOpenAnim.
 * Delayed relayouts and tweens have separate cancellation sources: Close cancels the first,
 * CancelAnim the second.
 */
#include "ui/UIFrame/PanelViewComponent.h"

#include <algorithm>
#include <cmath>

#include "core/Log/CommonLog.h"
#include "core/Modules/ModuleManager.h"
#include "engine/CanvasGroup.h"
#include "engine/GameObject.h"
#include "engine/Tween.h"
#include "extensions/GameObjectEx.h"
#include "ui/UIFrame/UIPanelRoot.h"
#include "utility/EngineSide/EngineSide.h"

namespace ModuleRuntime::UIFrame {

namespace Tasks = System::Threading::Tasks;
namespace Tw = Engine::Tweening;
using Engine::Ref;
using Engine::RectTransform;
using Engine::Transform;
using Engine::Vector3;
using Log::CommonLog;
using Log::MAuthor;

namespace {

Ref<RectTransform> MakeNode(const char* name, const Ref<Transform>& parent) {
    auto go = Engine::GameObject::Create(name);
    auto rect = go->AddComponent<RectTransform>();
    Extensions::GameObjectEx::ResetTransform(rect, parent);
    Extensions::GameObjectEx::FullyStretchRect(rect);
    return rect;
}

// Coarse on purpose of matching anchors: 0.05 counts as 0 and 0.95 as 1, but 0.8 counts as
// neither.
bool Near(float value, float target) { return std::fabs(value - target) <= 0.1f; }

// Destruction is immediate, so a relayout that follows ClearControlRoot directly does not meet the
// old nodes among the canvas's children.
void DestroyNode(const Ref<RectTransform>& node) {
    if (node) Engine::Object::DestroyImmediate(node->gameObject());
}

} // namespace

// Sources, origins and layout nodes belong to one live view; a clone starts without them.
PanelViewComponent::PanelViewComponent(const PanelViewComponent& other)
    : UIEntity(other),
      openPanelAnimType(other.openPanelAnimType),
      openPanelAnimDuration(other.openPanelAnimDuration),
      closePanelAnimType(other.closePanelAnimType),
      closePanelAnimDuration(other.closePanelAnimDuration),
      AnimRoot(other.AnimRoot),
      useCanvasHide(other.useCanvasHide),
      disableSafeArea(other.disableSafeArea),
      disableHorizontal(other.disableHorizontal),
      disableVertical(other.disableVertical),
      leftPadding(other.leftPadding),
      rightPadding(other.rightPadding),
      topPadding(other.topPadding),
      downPadding(other.downPadding),
      renderControl(other.renderControl) {}

bool PanelViewComponent::Visible() const {
    // In this mode the game object's own active flag is not consulted, and a view without a
    // renderControl reports itself hidden.
    if (useCanvasHide) return renderControl && renderControl->RenderActive();
    return gameObject()->activeSelf();
}

void PanelViewComponent::SetVisible(bool value) {
    if (useCanvasHide) {
        // The game object stays active here; only rendering is switched, and without a
        // renderControl the call changes nothing.
        if (renderControl) renderControl->SetRenderActive(value);
    } else {
        gameObject()->SetActive(value);
    }
}

// --- wake-up -----------------------------------------------------------------------------

void PanelViewComponent::OnAwake() {
    UIEntity::OnAwake();
    EnsureRoot();
    // Taken before the relayout moves the canvas's children under its own nodes.
    TakeAnimRoot();
    RelayoutBySafeArea();
}

void PanelViewComponent::OnDestroyInternal() {
    // The subscription is bound to this object, so it has to go before the base class tears the
    // view down.
    Unsubscribe();
    CancelAnim();
    UIEntity::OnDestroyInternal();
}

void PanelViewComponent::EnsureRoot() {
    // Both conditions matter: a root that was not found, or has since gone, is looked up again on
    // the next call.
    if (_rootInit && _panelRoot) return;
    _panelRoot = GetComponent<UIPanelRoot>();
    _rootInit = true;
}

void PanelViewComponent::TakeAnimRoot() {
    // An assigned AnimRoot acts as a switch more than a target: the canvas's first child replaces
    // it when there is one with a RectTransform. An unassigned one stays null, and the open and
    // close animations then finish at once.
    if (AnimRoot) {
        auto canvas = gameObject()->GetComponentInChildren<Engine::Canvas>(true);
        Ref<RectTransform> first;
        if (canvas && canvas->transform()->childCount() > 0)
            first = canvas->transform()->GetChild(0).As<RectTransform>();
        if (first) AnimRoot = first;
        return;
    }
    if (openPanelAnimType != EPanelAnimType::None || closePanelAnimType != EPanelAnimType::None)
        CommonLog::Warning(MAuthor::Orvik, name() + " AnimRoot is null");
}

Ref<Engine::Canvas> PanelViewComponent::RootCanvas() {
    EnsureRoot();
    return _panelRoot ? _panelRoot->Canvas : Ref<Engine::Canvas>();
}

Ref<Transform> PanelViewComponent::Root() {
    // With the fitted layout in force the content lives under the control node, so callers get
    // that node instead of the canvas. The result is null when there is no panel root.
    if (_useFitLayout && _controlRoot) return _controlRoot;
    auto canvas = RootCanvas();
    return canvas ? canvas->transform() : Ref<Transform>();
}

// --- open and close ----------------------------------------------------------------------

void PanelViewComponent::Open() {
    // A failed module lookup is logged and leaves the flag false, so the view still opens and the
    // next Open tries to subscribe again.
    if (!_subscribed) {
        try {
            _eventModule = Modules::ModuleManager::GetModule<Event::IEventModule>();
        } catch (const std::exception& e) {
            CommonLog::Error(e);
            _eventModule.reset();
        }
        if (_eventModule) {
            _eventModule->Subscribe<Root::DeviceScreenOrSafeAreaUpdatedEvent>(
                MR_DELEGATE(this, PanelViewComponent::OnRefreshRoot));
            _subscribed = true;
        }
    }
    if (_cancellationTokenSource) _cancellationTokenSource->Dispose();
    // A cancelled source cannot be used again, so each opening gets a new one; its token is what
    // DelayRefresh waits on.
    _cancellationTokenSource.emplace();
    _cancellationToken = _cancellationTokenSource->Token();
    SetVisible(true);
    // Recorded before the first open tween and kept for later openings. A Scale close leaves
    // AnimRoot at scale 0, and reading the pose again then would make the next open tween end at
    // 0.
    if (AnimRoot && (!_rootOriginPosition || !_rootOriginScale)) {
        _rootOriginScale = AnimRoot->localScale();
        _rootOriginPosition = AnimRoot->localPosition();
    }
}

void PanelViewComponent::Unsubscribe() {
    if (!_subscribed) return;
    // Clearing the flag first makes repeated calls harmless, as when Close is followed by
    // destruction.
    _subscribed = false;
    if (_eventModule)
        _eventModule->Unsubscribe<Root::DeviceScreenOrSafeAreaUpdatedEvent>(
            MR_DELEGATE(this, PanelViewComponent::OnRefreshRoot));
}

void PanelViewComponent::Close() {
    Unsubscribe();
    SetVisible(false);
    if (_cancellationTokenSource) {
        // Stops a pending delayed relayout of the view that is now hidden. A running tween is not
        // affected, since it has its own source in _panelAnimCts.
        _cancellationTokenSource->Cancel();
        _cancellationTokenSource->Dispose();
        _cancellationTokenSource.reset();
    }
}

void PanelViewComponent::OnRefreshRoot(const System::Object*,
                                       const std::shared_ptr<Root::DeviceScreenOrSafeAreaUpdatedEvent>&) {
    // At most one refresh pending: the job's key is the method.
    ExecuteOnce(MR_DELEGATE(this, PanelViewComponent::DelayRefresh), true, nullptr);
}

Tasks::Task<> PanelViewComponent::DelayRefresh() {
    // The view can be destroyed during the wait, so the handle is tested before any member is
    // touched again.
    Ref<PanelViewComponent> self(this);
    // A named task: g++ 12 may destroy temporaries of a co_await expression twice.
    Tasks::Task<> wait = Tasks::DelayFrame(3, Tasks::PlayerLoopTiming::Update, _cancellationToken);
    co_await wait;
    if (self) self->RelayoutBySafeArea();
}

// --- safe-area layout --------------------------------------------------------------------

void PanelViewComponent::SetInternalAdditionalPadding(float left, float right, float top, float down) {
    // Only stored here; the values take effect at the next RelayoutBySafeArea.
    _internalAdditionalLeft = left;
    _internalAdditionalRight = right;
    _internalAdditionalTop = top;
    _internalAdditionalDown = down;
}

void PanelViewComponent::RelayoutBySafeArea() {
    EnsureRoot();
    // The old layout is undone before measuring, so the new one starts from the children in their
    // original place, directly under the canvas.
    ClearControlRoot();
    auto canvas = RootCanvas();
    if (!canvas) return;
    auto canvasRect = canvas->rectTransform();
    if (!canvasRect) return;
    const Engine::Rect rect = canvasRect->rect();
    Engine::Rect target(0, 0, rect.width, rect.height);
    // For a canvas 2000 wide with a safe area at x 80 and width 1880, the insets are 80 and 40.
    // The margin is 80, giving a target at x 80 with width 1840, centred on the canvas. A
    // non-finite margin leaves the full width.
    if (!disableSafeArea && Utility::EngineGUI::HasSafeArea(canvas)) {
        const Engine::Rect area = Utility::EngineGUI::GetSafeAreaRect(canvas->scaleFactor());
        // The larger of the left and right insets, on both sides; no vertical inset.
        const float margin = std::max(area.x, rect.width - area.x - area.width);
        if (!disableHorizontal && std::isfinite(margin)) {
            target.x = margin;
            target.width = rect.width - 2 * margin;
        }
    }
    // Three sources add up on each side: the global setting, this panel's own padding and the
    // amount set through SetInternalAdditionalPadding.
    const float left = SafeAreaDefine::globalLeftPadding + leftPadding + _internalAdditionalLeft;
    const float right = SafeAreaDefine::globalRightPadding + rightPadding + _internalAdditionalRight;
    const float top = SafeAreaDefine::globalTopPadding + topPadding + _internalAdditionalTop;
    const float down = SafeAreaDefine::globalDownPadding + downPadding + _internalAdditionalDown;
    RelayoutRootAreaImpl(target, left, right, top, down);
}

// Builds the hierarchy canvas > layoutRoot > controlRoot > content, where layoutRoot takes the
// target area less the paddings. Background copies go under a separate bgRoot, which is not
// confined to that area.
void PanelViewComponent::RelayoutRootAreaImpl(Engine::Rect targetRect, float left, float right, float top, float down) {
    auto canvas = RootCanvas();
    if (!canvas) return;
    Ref<Transform> canvasTransform = canvas->transform();
    if (_controlRoot && _layoutRoot) ClearControlRoot();
    _useFitLayout = true;
    _controlRoot = MakeNode("controlRoot", canvasTransform);

    _bgElements.clear();
    // Children are gathered first and moved afterwards, because reparenting inside the index loop
    // would shift the remaining children and skip some.
    std::vector<Ref<Transform>> moving;
    for (int i = 0; i < canvasTransform->childCount(); ++i) {
        Ref<Transform> child = canvasTransform->GetChild(i);
        // Children tagged IgnoreSafeArea stay directly under the canvas and keep its full area.
        if (child == _controlRoot || child->CompareTag("IgnoreSafeArea")) continue;
        if (child->CompareTag("UIBackground"))
            _bgElements.push_back(child);
        else
            moving.push_back(child);
    }
    // The control node still covers the whole canvas at this point, so the content keeps its place
    // relative to its parent. It shrinks only when the node is stretched inside layoutRoot below.
    for (auto& child : moving) child->SetParent(_controlRoot, true);

    _layoutRoot = MakeNode("layoutRoot", canvasTransform);
    Utility::EngineGUI::ReTransform(canvas, _layoutRoot, targetRect, left, right, top, down);
    Extensions::GameObjectEx::ResetTransform(_controlRoot, _layoutRoot);
    Extensions::GameObjectEx::FullyStretchRect(_controlRoot);

    auto canvasRect = canvas->rectTransform();
    RelayoutBgElements(canvasRect ? canvasRect->rect() : Engine::Rect(), targetRect);
}

void PanelViewComponent::RelayoutBgElements(Engine::Rect canvasRect, Engine::Rect safeAreaRect) {
    auto canvas = RootCanvas();
    Ref<Transform> canvasTransform = canvas->transform();
    _bgRoot = MakeNode("bgRoot", canvasTransform);
    // The first sibling is drawn first, which puts the backgrounds behind the fitted content.
    _bgRoot->SetAsFirstSibling();
    for (auto& element : _bgElements) {
        if (!element) continue;
        // The copy is what gets shown and resized. The original is only hidden, so
        // ClearControlRoot can restore it by making it active again.
        auto clone = Engine::Object::Instantiate(element->gameObject(), Ref<Transform>(_bgRoot), true);
        element->gameObject()->SetActive(false);
        auto rect = clone->GetComponent<RectTransform>();
        if (!rect) continue;
        const auto min = rect->anchorMin();
        const auto max = rect->anchorMax();
        // Only backgrounds anchored across the full width are extended; others keep the size they
        // were copied with.
        if (!(Near(min.x, 0) && Near(max.x, 1))) continue;
        float extension = 0;
        // For a canvas 1000 high and a target at y 30 with height 940, a bottom-anchored strip
        // grows by 30 and a top-anchored one by 60. The target from RelayoutBySafeArea has y 0 and
        // the full height, so both amounts are 0 there. A background stretched vertically from 0
        // to 1 gets no extension.
        if (Near(min.y, 0) && Near(max.y, 0))
            extension = safeAreaRect.y;
        else if (Near(min.y, 1))
            extension = Near(max.y, 1) ? canvasRect.height - safeAreaRect.height : 0;
        if (extension > 0) {
            auto offset = rect->offsetMax();
            offset.y += extension;
            rect->SetOffsetMax(offset);
        }
    }
}

void PanelViewComponent::ClearControlRoot() {
    // Nothing to undo unless both nodes exist, so calling this before the first layout or twice in
    // a row does nothing.
    if (!_controlRoot || !_layoutRoot) return;
    _useFitLayout = false;
    auto canvas = RootCanvas();
    if (canvas) {
        Ref<Transform> canvasTransform = canvas->transform();
        // The control node goes back to full canvas size before its children leave it, so that
        // children with stretched anchors regain their original size. The children must be out
        // before the node is destroyed, or they would be destroyed with it.
        _controlRoot->SetParent(canvasTransform, true);
        Extensions::GameObjectEx::FullyStretchRect(_controlRoot);
        Extensions::GameObjectEx::TransformChildrenTo(_controlRoot, canvasTransform);
    }
    DestroyNode(_controlRoot);
    DestroyNode(_layoutRoot);
    DestroyNode(_bgRoot);
    for (auto& element : _bgElements)
        if (element) element->gameObject()->SetActive(true);
    _bgElements.clear();
    _controlRoot.Reset();
    _layoutRoot.Reset();
    _bgRoot.Reset();
}

// --- animations --------------------------------------------------------------------------

Tasks::Task<> PanelViewComponent::DoOpenAnim() {
    if (!AnimRoot) return Tasks::CompletedTask();
    _panelAnimCts = std::make_shared<System::Threading::CancellationTokenSource>();
    // The local copy identifies this run later, when the member may already hold another
    // animation's source.
    auto cts = _panelAnimCts;
    auto canvas = RootCanvas();
    const float scale = canvas ? canvas->scaleFactor() : 1.0f;
    // Without a pose recorded by Open, the current position and scale serve as the end of the
    // tween.
    auto anim = UIPanelAnimHelper::PlayOpenAnim(AnimRoot, openPanelAnimType, openPanelAnimDuration, cts->Token(),
                                                _rootOriginPosition.value_or(AnimRoot->localPosition()),
                                                _rootOriginScale.value_or(AnimRoot->localScale()), scale);
    Ref<PanelViewComponent> self(this);
    // The lambda captures nothing on purpose: the closure is gone once this function returns,
    // while parameters live in the coroutine's own frame.
    return [](Tasks::Task<> anim, Ref<PanelViewComponent> self,
              std::shared_ptr<System::Threading::CancellationTokenSource> cts) -> Tasks::Task<> {
        co_await anim;  // a cancellation goes to the caller
        // Cleared only if it is still this run's source; a later animation must remain reachable
        // by CancelAnim.
        if (self && self->_panelAnimCts == cts) self->_panelAnimCts.reset();
    }(std::move(anim), self, cts);
}

Tasks::Task<> PanelViewComponent::DoCloseAnim(std::function<void()> onClear) {
    if (!AnimRoot) {
        // The caller's clean-up must happen even when there is nothing to animate.
        if (onClear) onClear();
        return Tasks::CompletedTask();
    }
    _panelAnimCts = std::make_shared<System::Threading::CancellationTokenSource>();
    auto cts = _panelAnimCts;
    // Runs once: on cancellation through the registration, else after the tween.
    auto once = std::make_shared<std::function<void()>>(std::move(onClear));
    auto runOnce = [once] {
        // The stored function is emptied before it is called, so a second or nested call finds
        // nothing to run.
        if (auto f = std::exchange(*once, nullptr)) f();
    };
    // Registered before the tween starts, so a cancellation at any moment of the animation
    // triggers the clean-up.
    auto registration = std::make_shared<System::Threading::CancellationTokenRegistration>(cts->Token().Register(runOnce));
    auto canvas = RootCanvas();
    const float scale = canvas ? canvas->scaleFactor() : 1.0f;
    auto anim = UIPanelAnimHelper::PlayCloseAnim(AnimRoot, closePanelAnimType, closePanelAnimDuration, cts->Token(),
                                                 _rootOriginPosition.value_or(AnimRoot->localPosition()),
                                                 _rootOriginScale.value_or(AnimRoot->localScale()), scale);
    Ref<PanelViewComponent> self(this);
    return [](Tasks::Task<> anim, Ref<PanelViewComponent> self,
              std::shared_ptr<System::Threading::CancellationTokenSource> cts, std::function<void()> runOnce,
              std::shared_ptr<System::Threading::CancellationTokenRegistration> registration) -> Tasks::Task<> {
        // If a cancellation makes this await throw, the lines below are skipped and the
        // registration has the clean-up in hand.
        co_await anim;
        registration->Dispose();
        runOnce();
        if (self && self->_panelAnimCts == cts) self->_panelAnimCts.reset();
    }(std::move(anim), self, cts, runOnce, registration);
}

void PanelViewComponent::CancelAnim() {
    if (!_panelAnimCts) return;
    // Taken out of the member before cancelling, because Cancel can run the close callback on the
    // spot; if that leads back here, the call finds no source and returns.
    auto cts = std::move(_panelAnimCts);
    _panelAnimCts.reset();
    try {
        // An exception from a callback is logged and not passed on, so the source is still
        // disposed of.
        cts->Cancel();
    } catch (const std::exception& e) {
        CommonLog::Error(e);
    }
    cts->Dispose();
}

// The copy constructor takes over references into the source view; this points them at the
// matching objects of the clone.
void PanelViewComponent::RemapReferences(const Engine::CloneMap& map) { map.RemapAll(AnimRoot, renderControl); }

// --- tweens ------------------------------------------------------------------------------

namespace {

// A group added for the first fade stays on the object and is used again by later ones.
Ref<Engine::CanvasGroup> FadeGroup(const Ref<RectTransform>& root) {
    auto go = root->gameObject();
    auto group = go->GetComponent<Engine::CanvasGroup>();
    return group ? group : go->AddComponent<Engine::CanvasGroup>();
}

// Turns a fixed 500 into canvas units so the slide looks equally long on screen: a scale factor of
// 2 gives 250. Zero, negative or non-finite factors count as 1.
float Distance(float scaleFactor) {
    return 500.0f / (std::isfinite(scaleFactor) && scaleFactor > 0 ? scaleFactor : 1.0f);
}

} // namespace

Tasks::Task<> UIPanelAnimHelper::PlayOpenAnim(const Ref<RectTransform>& animRoot, EPanelAnimType animType,
                                               float duration, System::Threading::CancellationToken token,
                                               Vector3 tgtPosition, Vector3 tgtScale, float scaleFactor) {
    if (!animRoot) return Tasks::CompletedTask();
    const float d = Distance(scaleFactor);
    Ref<Transform> t = animRoot;
    Tw::TweenPtr tween;
    switch (animType) {
        case EPanelAnimType::Fade: {
            auto group = FadeGroup(animRoot);
            if (!group) return Tasks::CompletedTask();
            group->SetAlpha(0.0f);
            tween = Tw::DOFade(group, 1.0f, duration);
            break;
        }
        case EPanelAnimType::Scale:
            // The start pose is set before the tween is made, so the panel does not show at its
            // final size first. The side moves do the same with position.
            t->SetLocalScale(Vector3(0, 0, 0));
            tween = Tw::DOScale(t, tgtScale, duration);
            break;
        case EPanelAnimType::LeftSideMove:
            t->SetLocalPosition(tgtPosition + Vector3(-d, 0, 0));
            tween = Tw::DOLocalMove(t, tgtPosition, duration);
            break;
        case EPanelAnimType::UpSideMove:
            t->SetLocalPosition(tgtPosition + Vector3(0, d, 0));
            tween = Tw::DOLocalMove(t, tgtPosition, duration);
            break;
        case EPanelAnimType::RightSideMove:
            t->SetLocalPosition(tgtPosition + Vector3(d, 0, 0));
            tween = Tw::DOLocalMove(t, tgtPosition, duration);
            break;
        case EPanelAnimType::DownSideMove:
            t->SetLocalPosition(tgtPosition + Vector3(0, -d, 0));
            tween = Tw::DOLocalMove(t, tgtPosition, duration);
            break;
        case EPanelAnimType::YoyoScale:
            // Two loops mean there and back: with a duration of 0.4 the root shrinks to 80% of the
            // target scale in 0.2 and returns in 0.2 to the scale it started from.
            tween = Tw::DOScale(t, tgtScale * 0.8f, duration / 2)->SetLoops(2, Tw::LoopType::Yoyo);
            break;
        default:
            return Tasks::CompletedTask();
    }
    // Cancelling an open animation jumps to its end, so the panel is not left half faded or half
    // way in.
    return Tw::AwaitTween(tween, Tw::TweenCancelBehaviour::Complete, std::move(token));
}

Tasks::Task<> UIPanelAnimHelper::PlayCloseAnim(const Ref<RectTransform>& animRoot, EPanelAnimType animType,
                                                float duration, System::Threading::CancellationToken token,
                                                Vector3 tgtPosition, Vector3 tgtScale, float scaleFactor) {
    (void)tgtPosition, (void)tgtScale;
    if (!animRoot) return Tasks::CompletedTask();
    const float d = Distance(scaleFactor);
    Ref<Transform> t = animRoot;
    // Closing starts from where the root is now and not from the recorded pose, so a displaced
    // panel leaves without a jump.
    const Vector3 at = t->localPosition();
    switch (animType) {
        case EPanelAnimType::Fade: {
            auto group = FadeGroup(animRoot);
            if (!group) return Tasks::CompletedTask();
            group->SetAlpha(1.0f);
            // A cancelled fade still ends at alpha 0, whereas the scale and move cases below stop
            // where they are; the matching open tween sets its own start pose.
            return Tw::AwaitTween(Tw::DOFade(group, 0.0f, duration), Tw::TweenCancelBehaviour::Complete,
                                  std::move(token));
        }
        case EPanelAnimType::Scale:
            return Tw::AwaitTween(Tw::DOScale(t, Vector3(0, 0, 0), duration), Tw::TweenCancelBehaviour::Kill,
                                  std::move(token));
        case EPanelAnimType::LeftSideMove:
            // With the root at x 100 and a scale factor of 2 the tween ends at 100 - 250 = -150.
            // Only the named axis is driven, so the other coordinates stay as they are.
            return Tw::AwaitTween(Tw::DOLocalMoveX(t, at.x - d, duration), Tw::TweenCancelBehaviour::Kill,
                                  std::move(token));
        case EPanelAnimType::UpSideMove:
            return Tw::AwaitTween(Tw::DOLocalMoveY(t, at.y + d, duration), Tw::TweenCancelBehaviour::Kill,
                                  std::move(token));
        case EPanelAnimType::RightSideMove:
            return Tw::AwaitTween(Tw::DOLocalMoveX(t, at.x + d, duration), Tw::TweenCancelBehaviour::Kill,
                                  std::move(token));
        case EPanelAnimType::DownSideMove:
            return Tw::AwaitTween(Tw::DOLocalMoveY(t, at.y - d, duration), Tw::TweenCancelBehaviour::Kill,
                                  std::move(token));
        // YoyoScale has no closing counterpart and ends up here, as None does: the task is already
        // complete and the caller goes on at once.
        default:
            return Tasks::CompletedTask();
    }
}

// --- the small view base -----------------------------------------------------------------

Ref<RectTransform> ViewComponent::SelfRectTransform() {
    // Looked up on first use and kept; a lookup that found nothing is repeated on the next call.
    if (!_selfRect) _selfRect = GetComponent<RectTransform>();
    return _selfRect;
}

void ViewComponent::SetUIViewOpen() { gameObject()->SetActive(true); }
void ViewComponent::SetUIViewClose() { gameObject()->SetActive(false); }
void ViewComponent::SetUIVisible(bool visible) {
    if (visible)
        SetUIViewOpen();
    else
        SetUIViewClose();
}

} // namespace ModuleRuntime::UIFrame
