#pragma once
// Sorting orders inside a panel's band of 20: receivers get base + delta, split points cut the
// view's hierarchy into nested override-sorting canvases at base + delta. A control orders its
// children once, at its first base assignment; later bases move only its root canvas.

#include <climits>
#include <optional>
#include <vector>

#include "engine/Canvas.h"
#include "engine/RectTransform.h"
#include "ui/UIFrame/UIActiveBehaviour.h"

namespace ModuleRuntime::UIFrame {

class IMarkNeedOrderControl {
public:
    virtual ~IMarkNeedOrderControl() = default;
};
class IMarkRootOrderControl : public virtual IMarkNeedOrderControl {};
class IMarkSonOrderControl : public virtual IMarkNeedOrderControl {};

// A component that takes a sorting order from the control above it. Receivers are
// components, so their transform and object come with them.
class IUINeedReSetOrder {
public:
    virtual ~IUINeedReSetOrder() = default;
    virtual bool HasParentIgnoreActive() const = 0;
    virtual void SetRenderOrder(int forwardOrder, const Engine::Ref<Engine::Canvas>& rootCanvas) = 0;
    virtual void ParentShowStateChange(bool enable) = 0;
    virtual void CacheReOrderData() = 0;
    virtual bool CheckNeedReOrder() const = 0;
    virtual bool CheckIgnoreParent() const = 0;
    virtual int GetReOrderNum() const = 0;
    virtual void SetHasParentIgnoreActive(bool has) = 0;
};

struct OrderCache {
    Engine::Ref<Engine::Component> needSetOrder;
    int delta = 0;
};

struct OrderCanvaCache {
    Engine::Ref<Engine::Transform> needAddCanvas;
    int delta = 0;
};

class UIDynamicRenderControl;

class UIRenderControl : public UIRenderActiveControl, public virtual IMarkNeedOrderControl {
public:
    static constexpr int orderDelta = 20;
    static constexpr float reverseOrderDelta = 0.05f;

    enum class ScheduleOrderState : int {
        None = 0,
        NeedScheduleOrder = 0,
        OrderStablize = 2,
        CanScheduleOrder = 2,
        HasScheduleOrder = INT_MIN,
    };

    // Canvas order -> base, truncated toward zero in single precision.
    static int CanvasOrderToBase(int canvasOrder) noexcept;

    virtual Engine::Ref<Engine::Canvas> GetRootCanvas() const = 0;
    // The first child of the root canvas's transform.
    virtual Engine::Ref<Engine::Transform> GetRootNode() const;

    int GetBaseSortingOrder() const;
    void SetBaseSortingOrder(int order);
    void TryScheduleOrder();
    void RefreshChildRender();
    void ReSetCanvasOrder(const Engine::Ref<Engine::Transform>& rootNode, int baseOrder,
                          const Engine::Ref<Engine::Canvas>& root);
    void ChangeSonReorderState(bool enable);
    // True when this control was already ordered (the sub-control got its order at once).
    bool DynamicAddSonRender(const Engine::Ref<UIDynamicRenderControl>& newRender);

    bool offlineCreateNode = false;
    std::vector<OrderCache> orderCacheList;
    std::vector<OrderCanvaCache> orderCanvaCacheList;
    std::vector<Engine::Ref<Engine::Canvas>> DynamicCanvasList;
    ScheduleOrderState curOrderState = ScheduleOrderState::None;
    int dynamicOrder = -1;
    std::optional<std::vector<Engine::Ref<UIDynamicRenderControl>>> sonDynamicRenderOrder;

protected:
    UIRenderControl() = default;
    UIRenderControl(const UIRenderControl&) = default;
    void RemapReferences(const Engine::CloneMap& map) override;

private:
    // Schedules once: true when this call moved the state from unordered.
    bool Schedule();
    Engine::Ref<Engine::Canvas> MakeOnlineNode(std::size_t entry, const Engine::Ref<Engine::Transform>& rootNode,
                                              const OrderCanvaCache& split, int uiLayer);
    // The nodes made at run time, one per split entry, reused by later orderings.
    std::vector<Engine::Ref<Engine::Canvas>> _onlineNodes;
};

// A split node built into the view ahead of time.
class CanvasCastReOrderControl : public Engine::GraphicRaycaster {
public:
    CanvasCastReOrderControl() = default;
    CanvasCastReOrderControl(const CanvasCastReOrderControl&) = default;
    Engine::Ref<Engine::Canvas> selfCanvas;
    Engine::Ref<UIRenderControl> ownerRenderControl;

protected:
    void RemapReferences(const Engine::CloneMap& map) override { map.RemapAll(selfCanvas, ownerRenderControl); }
};

class UINeedReSetOrder : public UIActiveBehaviour, public IUINeedReSetOrder {
public:
    bool HasParentIgnoreActive() const override { return _hasParentIgnoreActive; }
    void ParentShowStateChange(bool enable) override { SetRenderActive(enable); }
    void CacheReOrderData() override {}
    bool CheckNeedReOrder() const override { return true; }
    bool CheckIgnoreParent() const override { return false; }
    int GetReOrderNum() const override { return 1; }
    void SetHasParentIgnoreActive(bool has) override { _hasParentIgnoreActive = has; }

protected:
    UINeedReSetOrder() = default;
    UINeedReSetOrder(const UINeedReSetOrder&) = default;

private:
    bool _hasParentIgnoreActive = false;
};

// Holds the order for dynamic sub-controls attached below it at run time.
class UIDynamicReSetOrder : public UINeedReSetOrder {
public:
    UIDynamicReSetOrder() = default;
    UIDynamicReSetOrder(const UIDynamicReSetOrder&) = default;

    void SetRenderOrder(int forwardOrder, const Engine::Ref<Engine::Canvas>& rootCanvas) override;
    int GetReOrderNum() const override { return holderOrder > 1 ? holderOrder : 1; }
    void SetDynamicRenderCtr(const Engine::Ref<UIDynamicRenderControl>& control, const Engine::Ref<Engine::Canvas>& rootCanvas);

    int holderOrder = 1;
    int cacheSortingOrder = -1;
    Engine::Ref<UIDynamicRenderControl> dynamicCtr;

protected:
    void RemapReferences(const Engine::CloneMap& map) override { map.RemapAll(dynamicCtr); }
};

// A sub-view attached to a panel at run time; orders itself under the panel root it joins.
class UIDynamicRenderControl : public UIRenderControl {
public:
    UIDynamicRenderControl() = default;
    UIDynamicRenderControl(const UIDynamicRenderControl&) = default;

    Engine::Ref<Engine::Canvas> GetRootCanvas() const override { return canvas; }
    Engine::Ref<Engine::Transform> GetRootNode() const override { return transform(); }
    // Orders at every call.
    void ForceChangeRenderOrderControl(int order, const Engine::Ref<Engine::Canvas>& rootCanvas);
    // The engine's parent-changed notice: join the nearest panel root above.
    void OnTransformParentChanged() override;

    Engine::Ref<Engine::Canvas> canvas;

protected:
    void RemapReferences(const Engine::CloneMap& map) override {
        UIRenderControl::RemapReferences(map);
        map.RemapAll(canvas);
    }
};

// A control nested in a view: a receiver of its parent control that orders its own lists.
class UIStaticRenderControl : public UIRenderControl, public IMarkSonOrderControl, public IUINeedReSetOrder {
public:
    UIStaticRenderControl() = default;
    UIStaticRenderControl(const UIStaticRenderControl&) = default;

    // The root canvas above it, looked up once.
    Engine::Ref<Engine::Canvas> GetRootCanvas() const override;
    Engine::Ref<Engine::Transform> GetRootNode() const override;

    bool HasParentIgnoreActive() const override { return false; }
    void SetRenderOrder(int forwardOrder, const Engine::Ref<Engine::Canvas>& rootCanvas) override;
    void ParentShowStateChange(bool enable) override { ChangeSonReorderState(enable); }
    void CacheReOrderData() override {}
    bool CheckNeedReOrder() const override { return !orderCacheList.empty(); }
    bool CheckIgnoreParent() const override { return false; }
    int GetReOrderNum() const override;
    void SetHasParentIgnoreActive(bool) override {}

private:
    mutable Engine::Ref<Engine::Canvas> rootCanvas;
};

} // namespace ModuleRuntime::UIFrame
