/*
 * Spreads a panel's sorting order over its content. SetBaseSortingOrder moves the root canvas and,
 * the first time, runs RefreshChildRender, where ReSetCanvasOrder hands receivers their orders and
 * sets up the split canvases. Static sub-controls are receivers that pass their order on to their
 * own lists. Dynamic ones join through DynamicAddSonRender, which places a UIDynamicReSetOrder in
 * the list to keep the order for them. A negative curOrderState marks a control whose children
 * have been ordered.
 */
#include "ui/UIFrame/UIRenderControl.h"

#include <algorithm>

#include "core/Log/CommonLog.h"
#include "engine/Debug.h"
#include "engine/GameObject.h"
#include "engine/HideFlags.h"
#include "runtime/Format.h"

namespace ModuleRuntime::UIFrame {

using Engine::Canvas;
using Log::CommonLog;
using Log::MAuthor;
using Engine::Ref;
using Engine::Transform;

// Undoes the factor of 20: 60 gives 3 and 39 gives 1. Truncation toward zero also turns -19 into
// 0.
int UIRenderControl::CanvasOrderToBase(int canvasOrder) noexcept {
    return static_cast<int>(static_cast<float>(canvasOrder) * reverseOrderDelta);
}

Ref<Transform> UIRenderControl::GetRootNode() const {
    auto canvas = GetRootCanvas();
    if (!canvas) {
        Engine::Debug::LogError("GetRootNodeGetRootNode " + gameObject()->name());
        return {};
    }
    auto t = canvas->transform();
    return t->childCount() > 0 ? t->GetChild(0) : Ref<Transform>();
}

int UIRenderControl::GetBaseSortingOrder() const {
    auto canvas = GetRootCanvas();
    return canvas ? CanvasOrderToBase(canvas->sortingOrder()) : 0;
}

// States 0 and 2 both count as unordered, so this keeps returning true until RefreshChildRender
// stores HasScheduleOrder. That value is negative, and adding bit 2 leaves it negative, so later
// calls return false.
bool UIRenderControl::Schedule() {
    const int old = static_cast<int>(curOrderState);
    curOrderState = static_cast<ScheduleOrderState>(old | 2);
    return old == 0 || old == 2;
}

void UIRenderControl::SetBaseSortingOrder(int order) {
    // The canvas must move first because RefreshChildRender reads the base from it: order 3 puts
    // the canvas at 60, and a receiver with delta 2 then gets 62.
    if (auto canvas = GetRootCanvas()) canvas->SetSortingOrder(order * orderDelta);
    if (Schedule()) RefreshChildRender();
    // Only a change from an earlier positive order is reported; the new order is applied either
    // way.
    if (dynamicOrder > 0 && dynamicOrder != order)
        CommonLog::Error(MAuthor::Orvik, System::String::Format("存在界面sortingOrder 动态变化 OLD:{0} New::{1}", dynamicOrder, order) +
                                             "assetsName : " + gameObject()->name());
    dynamicOrder = order;
}

void UIRenderControl::TryScheduleOrder() {
    if (Schedule()) RefreshChildRender();
}

void UIRenderControl::RefreshChildRender() {
    auto root = GetRootCanvas();
    ReSetCanvasOrder(GetRootNode(), root ? root->sortingOrder() : 0, root);
    curOrderState = ScheduleOrderState::HasScheduleOrder;
}

Ref<Canvas> UIRenderControl::MakeOnlineNode(std::size_t entry, const Ref<Transform>& rootNode, const OrderCanvaCache& split,
                                            int uiLayer) {
    // Wrapping happens once per entry; a second pass would move the content again.
    if (entry < _onlineNodes.size() && _onlineNodes[entry]) return _onlineNodes[entry];
    auto node = Engine::GameObject::Create(System::String::Format("CanvasOrderDelta{0}", split.delta));
    auto rect = node->AddComponent<Engine::RectTransform>();
    node->AddComponent<Engine::GraphicRaycaster>();
    node->SetLayer(uiLayer);
    rect->SetParent(rootNode, false);
    // A raycaster normally brings its canvas along, so one is added only when none is found.
    auto canvas = node->GetComponent<Canvas>();
    if (!canvas) canvas = node->AddComponent<Canvas>();
    canvas->SetHideFlags(Engine::HideFlags::DontSave);
    canvas->SetOverrideSorting(true);
    rect->SetLocalScale(Engine::Vector3::one());
    rect->SetLocalRotation(Engine::Quaternion::identity());
    rect->SetAnchorMin(Engine::Vector2(0, 0));
    rect->SetAnchorMax(Engine::Vector2(1, 1));
    rect->SetAnchoredPosition(Engine::Vector2(0, 0));
    rect->SetSizeDelta(Engine::Vector2(0, 0));
    rect->SetAsLastSibling();
    // The split transform and every sibling after it move into the node, keeping their order.
    const int stop = split.needAddCanvas->GetSiblingIndex();
    // The new node is the last child, hence the start at childCount - 2. With A B C D split at C,
    // D moves first and then C in front of it, giving C D. Going backwards keeps the lower indices
    // valid, and stop is read beforehand because the split's own index changes once it moves.
    for (int i = rootNode->childCount() - 2; i >= stop; --i) {
        auto child = rootNode->GetChild(i);
        child->SetParent(rect, false);
        child->SetAsFirstSibling();
    }
    if (_onlineNodes.size() <= entry) _onlineNodes.resize(entry + 1);
    _onlineNodes[entry] = canvas;
    return canvas;
}

void UIRenderControl::ReSetCanvasOrder(const Ref<Transform>& rootNode, int baseOrder, const Ref<Canvas>& root) {
    const int uiLayer = Engine::LayerMask::NameToLayer("UI");
    for (std::size_t i = 0; i < orderCacheList.size(); ++i) {
        // Copied, and walked by index, so the loop stays valid if a receiver's call adds to the
        // list.
        const OrderCache entry = orderCacheList[i];
        if (auto receiver = entry.needSetOrder.As<IUINeedReSetOrder>()) receiver->SetRenderOrder(baseOrder + entry.delta, root);
    }
    if (orderCanvaCacheList.empty()) return;
    DynamicCanvasList.clear();
    DynamicCanvasList.reserve(orderCanvaCacheList.size());
    auto rootCanvas = GetRootCanvas();
    // Split canvases start out as visible as the root canvas; without one they are disabled.
    const bool visible = rootCanvas && rootCanvas->enabled();
    if (offlineCreateNode) {
        for (const auto& split : orderCanvaCacheList) {
            // Prebuilt nodes only need an order. A split without a usable one is left out of
            // DynamicCanvasList, so ChangeSonReorderState doesn't reach it.
            if (!split.needAddCanvas) continue;
            auto node = split.needAddCanvas->GetComponent<CanvasCastReOrderControl>();
            if (!node || !node->selfCanvas) continue;
            node->selfCanvas->SetSortingOrder(baseOrder + split.delta);
            node->selfCanvas->SetEnabled(visible);
            DynamicCanvasList.push_back(node->selfCanvas);
        }
        return;
    }
    Ref<Transform> node = rootNode;
    for (std::size_t i = 0; i < orderCanvaCacheList.size(); ++i) {
        const OrderCanvaCache split = orderCanvaCacheList[i];
        const bool made = i < _onlineNodes.size() && _onlineNodes[i];
        // A new node can only wrap a direct child of the current node, so splits must be listed in
        // sibling order. A node already made skips the test, since its split has moved inside it.
        // After a skipped split, node stays put and the next split is tested against the same
        // parent.
        if (!made && (!node || !split.needAddCanvas || split.needAddCanvas->parentPtr() != node.Get())) {
            CommonLog::Error(System::String::Format("CanvasOrderDelta{0} skipped: {1} is not a child of {2}", split.delta,
                                                    split.needAddCanvas ? split.needAddCanvas->gameObject()->name() : std::string("null"),
                                                    node ? node->gameObject()->name() : std::string("null")));
            continue;
        }
        auto canvas = MakeOnlineNode(i, node, split, uiLayer);
        canvas->SetSortingOrder(baseOrder + split.delta);
        canvas->SetEnabled(visible);
        DynamicCanvasList.push_back(canvas);
        // Later splits nest inside this one.
        node = canvas->transform();
    }
}

void UIRenderControl::ChangeSonReorderState(bool enable) {
    for (std::size_t i = 0; i < DynamicCanvasList.size(); ++i)
        if (auto c = DynamicCanvasList[i]) c->SetEnabled(enable);
    for (std::size_t i = 0; i < orderCacheList.size(); ++i)
        if (auto receiver = orderCacheList[i].needSetOrder.As<IUINeedReSetOrder>()) receiver->ParentShowStateChange(enable);
}

bool UIRenderControl::DynamicAddSonRender(const Ref<UIDynamicRenderControl>& newRender) {
    if (!newRender) return false;
    if (!sonDynamicRenderOrder) sonDynamicRenderOrder.emplace();
    auto& list = *sonDynamicRenderOrder;
    if (std::find(list.begin(), list.end(), newRender) != list.end()) return false;
    list.push_back(newRender);
    // Before the first ordering no order is handed out here; the new holder waits in
    // orderCacheList for RefreshChildRender.
    const bool ordered = static_cast<int>(curOrderState) < 0;
    auto root = GetRootCanvas();
    auto holder = newRender->gameObject()->GetComponentInParent<UIDynamicReSetOrder>(true);
    if (!holder) {
        auto parent = newRender->transform()->parent();
        auto host = parent ? parent->gameObject() : newRender->gameObject();
        holder = host->AddComponent<UIDynamicReSetOrder>();
        // The last entry is taken as the highest: after delta 4 the holder gets 5, which under a
        // root at 60 means order 65.
        const int delta = orderCacheList.empty() ? 1 : orderCacheList.back().delta + 1;
        orderCacheList.push_back(OrderCache{holder, delta});
        // The new holder has no control yet, so this only caches the order; SetDynamicRenderCtr
        // below then applies it once.
        if (ordered) holder->SetRenderOrder(delta + (root ? root->sortingOrder() : 0), root);
    }
    holder->SetDynamicRenderCtr(newRender, root);
    return ordered;
}

void UIRenderControl::RemapReferences(const Engine::CloneMap& map) {
    UIRenderActiveControl::RemapReferences(map);
    for (auto& e : orderCacheList) e.needSetOrder = map.Remap(e.needSetOrder);
    for (auto& e : orderCanvaCacheList) e.needAddCanvas = map.Remap(e.needAddCanvas);
    for (auto& c : DynamicCanvasList) c = map.Remap(c);
    // Run-time nodes belong to the original's ordering; a clone orders afresh.
    _onlineNodes.clear();
}

void UIDynamicReSetOrder::SetRenderOrder(int forwardOrder, const Ref<Canvas>& rootCanvas) {
    // Kept even when no control is attached, so one that joins later can still be ordered.
    cacheSortingOrder = forwardOrder;
    if (dynamicCtr) dynamicCtr->ForceChangeRenderOrderControl(forwardOrder, rootCanvas);
}

void UIDynamicReSetOrder::SetDynamicRenderCtr(const Ref<UIDynamicRenderControl>& control, const Ref<Canvas>& rootCanvas) {
    dynamicCtr = control;
    // -1 means no order has arrived yet; the control then waits for SetRenderOrder.
    if (cacheSortingOrder != -1 && control) control->ForceChangeRenderOrderControl(cacheSortingOrder, rootCanvas);
}

void UIDynamicRenderControl::ForceChangeRenderOrderControl(int order, const Ref<Canvas>& rootCanvas) {
    // Stored before ordering because ReSetCanvasOrder asks GetRootCanvas, which returns this
    // field, whether the splits should be visible.
    canvas = rootCanvas;
    ReSetCanvasOrder(transform(), order, rootCanvas);
    curOrderState = ScheduleOrderState::HasScheduleOrder;
}

void UIDynamicRenderControl::OnTransformParentChanged() {
    if (!enabled()) return;
    auto parent = transform()->parent();
    if (!parent) return;
    // The search starts at the parent, so a root mark on this object itself is not picked. A
    // repeated notice under the same root changes nothing, as DynamicAddSonRender refuses
    // duplicates.
    if (auto root = parent->gameObject()->GetComponentInParent<IMarkRootOrderControl>(true))
        if (auto control = root.As<UIRenderControl>()) control->DynamicAddSonRender(Ref<UIDynamicRenderControl>(this));
}

// Starting at the parent passes over a canvas on this object. A failed lookup is not remembered,
// so the next call tries again.
Ref<Canvas> UIStaticRenderControl::GetRootCanvas() const {
    if (rootCanvas) return rootCanvas;
    auto parent = transform()->parent();
    if (!parent) return {};
    if (auto nearest = parent->gameObject()->GetComponentInParent<Canvas>(true)) rootCanvas = nearest->rootCanvas();
    return rootCanvas;
}

Ref<Transform> UIStaticRenderControl::GetRootNode() const { return GetComponent<Engine::RectTransform>(); }

void UIStaticRenderControl::SetRenderOrder(int forwardOrder, const Ref<Canvas>& root) {
    // Own deltas count from 1, so one is taken off to let the first land on forwardOrder itself:
    // 62 with deltas 1 to 3 gives 62, 63 and 64.
    ReSetCanvasOrder(GetRootNode(), forwardOrder - 1, root);
}

// The last delta of each list stands for the orders it takes up, and the larger one wins: splits
// ending at 2 and receivers ending at 5 give 5. Empty lists still take one.
int UIStaticRenderControl::GetReOrderNum() const {
    int n = 1;
    if (!orderCanvaCacheList.empty() && orderCanvaCacheList.back().delta >= 2) n = orderCanvaCacheList.back().delta;
    if (!orderCacheList.empty()) return std::max(n, orderCacheList.back().delta);
    return n;
}

} // namespace ModuleRuntime::UIFrame
