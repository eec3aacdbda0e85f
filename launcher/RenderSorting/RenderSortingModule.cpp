/*
 * Numbers renderers inside sorting layers so that those with equal batch keys get equal orders.
 * The constructor matches engine layers to OrderLayer values by name; Sort then settles a
 * renderer's layer, and OrderOf builds the key and finds or creates its order. Material keys and
 * particle keys have separate tables but share one counter per layer. Reset restarts counters and
 * tables together, at construction and before a scene unload.
 */
#include "launcher/RenderSorting/RenderSortingModule.h"

#include <typeinfo>

#include "core/Event/IEventModule.h"
#include "core/Log/CommonLog.h"
#include "core/Modules/ModuleManager.h"
#include "engine/MeshFilter.h"
#include "engine/Rendering.h"
#include "engine/TextMesh.h"
#include "launcher/Scene/PreUnloadSceneEventArgs.h"
#include "runtime/Delegate.h"
#include "runtime/Exception.h"
#include "runtime/Type.h"

namespace ModuleRuntime::RenderSorting {

using Log::CommonLog;
using Log::MAuthor;

namespace {

// These three fill the high half of a batch key when there is no mesh or sprite id to put there.
// They differ so that one material used in different cases does not end up on one order.
constexpr std::int32_t NoMeshFilterKey = -1;
constexpr std::int32_t DynamicBatchKey = -2;
constexpr std::int32_t HudKey = -3;

// Materials whose shader is not found all yield 0 and so share one key under SRPBatching.
int ShaderIdOf(const Engine::Material& material) {
    // A material names its shader; the shader object is the one registered under that name.
    auto shader = Engine::Shader::Find(material.shaderName());
    return shader ? shader->GetInstanceID() : 0;
}

} // namespace

RenderSortingModule::RenderSortingModule()
    : RenderSortingModule(Modules::ModuleManager::GetModule<Event::IEventModule>()) {}

RenderSortingModule::RenderSortingModule(std::shared_ptr<Event::IEventModule> events) : _events(std::move(events)) {
    const auto values = System::Enum::GetValues<OrderLayer>();
    for (const auto& layer : Engine::SortingLayer::layers()) {
        for (OrderLayer value : values) {
            if (System::Enum::GetName(value) != layer.name) continue;
            const int index = static_cast<int>(value);
            // The first engine layer to match a name keeps it, and an id already mapped is not
            // taken again.
            if (orderLayerToLayerIdMap[static_cast<std::size_t>(index)] == 0 && !GetOrderLayerByLayerId(layer.id)) {
                orderLayerToLayerIdMap[static_cast<std::size_t>(index)] = layer.id;
                layerIdToOrderLayerMap.emplace_back(layer.id, value);
            }
            break;
        }
    }
    // The counters start at zero, so this call is what makes the first order 100.
    Reset();
    // The delegate points at this object, so it has to be unsubscribed before the object goes.
    if (_events)
        _events->Subscribe<Scene::PreUnloadSceneEventArgs>(MR_DELEGATE(this, RenderSortingModule::OnPreUnloadScene));
}

RenderSortingModule::~RenderSortingModule() {
    try {
        Unsubscribe();
    } catch (...) {
        // The event module may already be gone at shutdown; nothing can call us after this.
    }
}

void RenderSortingModule::Unsubscribe() {
    if (!_events) return;
    // The member is emptied before the call, so the destructor does nothing more after OnClear has
    // run, even if unsubscribing threw.
    auto events = std::move(_events);
    _events.reset();
    events->Unsubscribe<Scene::PreUnloadSceneEventArgs>(MR_DELEGATE(this, RenderSortingModule::OnPreUnloadScene));
}

void RenderSortingModule::OnClear() {
    ModuleBase::OnClear();
    Unsubscribe();
}

// Counters and tables have to restart together: a counter back at 100 beside old entries would
// give new keys numbers that old keys still hold. Renderers already sorted keep their order until
// they are sorted again.
void RenderSortingModule::Reset() {
    for (int i = 0; i < SORTINGORDER_LAYER_COUNT; ++i) {
        _orderCntForLayer[static_cast<std::size_t>(i)] = FirstOrder;
        materialOrderMap[static_cast<std::size_t>(i)].clear();
        particleBatchOrderStartMap[static_cast<std::size_t>(i)].clear();
    }
}

void RenderSortingModule::OnPreUnloadScene(const System::Object*, const std::shared_ptr<Scene::PreUnloadSceneEventArgs>&) {
    Reset();
}

std::optional<OrderLayer> RenderSortingModule::GetOrderLayerByLayerId(int layerId) const {
    for (const auto& [id, layer] : layerIdToOrderLayerMap)
        if (id == layerId) return layer;
    return std::nullopt;
}

int RenderSortingModule::GetLayerIdByOrderLayer(OrderLayer layer) const {
    // The unsigned cast turns a negative value into a huge one, so a single comparison covers both
    // ends. Null, index 9, is in range here because this table has ten slots.
    const auto index = static_cast<std::uint32_t>(layer);
    return index < orderLayerToLayerIdMap.size() ? orderLayerToLayerIdMap[index] : 0;
}

int RenderSortingModule::GetLayerValByOrderLayer(OrderLayer layer) const {
    const int id = GetLayerIdByOrderLayer(layer);
    return id == 0 ? 0 : Engine::SortingLayer::GetLayerValueFromID(id);
}

int RenderSortingModule::CheckedIndex(OrderLayer layer) {
    const auto index = static_cast<std::uint32_t>(layer);
    // Null (and anything outside the enumeration) has no table.
    if (index >= static_cast<std::uint32_t>(SORTINGORDER_LAYER_COUNT)) throw System::IndexOutOfRangeException();
    return static_cast<int>(index);
}

// A layer the renderer already has wins over orderLayer. A renderer already on the HUD layer and
// sorted with Actor stays on HUD and draws its number from HUD's counter.
void RenderSortingModule::Sort(const std::vector<Engine::Ref<Engine::Renderer>>& renders, OrderLayer orderLayer,
                               EGenOrderWay genOrderWay) {
    for (const auto& ref : renders) {
        Engine::Renderer* renderer = ref.Get();
        if (!renderer) continue;
        const int current = renderer->sortingLayerID();
        OrderLayer layer = OrderLayer::Null;
        bool mapped = false;
        for (const auto& [id, value] : layerIdToOrderLayerMap) {
            if (id == current) {
                layer = value;
                mapped = true;
                break;
            }
        }
        if (!mapped) {
            const int id = GetLayerIdByOrderLayer(orderLayer);
            // With no engine layer to move to, the renderer keeps both its layer and its order.
            if (id == 0) continue;
            renderer->SetSortingLayerID(id);
            layer = orderLayer;
        }
        // The shared material is read because its instance id goes into the key; a copy per
        // renderer would give each one its own order.
        const Engine::Ref<Engine::Material> material = renderer->sharedMaterial();
        const Engine::Material* m = material.Get();
        // Without a material the order is 0, below the numbered range, and the layer index is not
        // checked.
        renderer->SetSortingOrder(m ? OrderOf(CheckedIndex(layer), renderer, *m, genOrderWay) : 0);
    }
}

// Can use up a number, since a new key is entered in the table just as in Sort. The renderer
// itself is not changed, and the layer is the caller's, not the one the renderer is on.
int RenderSortingModule::GetOrder(OrderLayer layer, const Engine::Ref<Engine::Renderer>& renderer,
                                  EGenOrderWay genOrderWay) {
    Engine::Renderer* r = renderer.Get();
    if (!r) return 0;
    const Engine::Ref<Engine::Material> material = r->sharedMaterial();
    if (!material) return 0;
    return OrderOf(CheckedIndex(layer), r, *material, genOrderWay);
}

// In a freshly reset layer the first key gets 100, a second key 101, and the first key again 100.
// The errors below are logged before the lookup, so a material with the wrong instancing setting
// logs on every call.
int RenderSortingModule::OrderOf(int layerIndex, Engine::Renderer* renderer, const Engine::Material& material,
                                 EGenOrderWay genOrderWay) {
    const int m = material.GetInstanceID();
    std::int64_t key = 0;
    bool isText = false;
    switch (genOrderWay) {
    case EGenOrderWay::GpuInstance:
        if (material.enableInstancing()) {
            // Instancing needs the same mesh and the same material, so both ids form the key.
            auto filter = renderer->gameObjectPtr()->GetComponent<Engine::MeshFilter>();
            key = BatchKey(filter ? filter->GetInstanceID() : NoMeshFilterKey, m);
        } else {
            CommonLog::Error(MAuthor::Orvik, "material: " + material.name() +
                                                 " should set gpu instance on inorder to set GPUInstance order correct");
            key = BatchKey(DynamicBatchKey, m);
        }
        break;
    case EGenOrderWay::SRPBatching:
        if (!material.enableInstancing()) {
            const int s = ShaderIdOf(material);
            // The shader fills both halves and the material is left out, so different materials
            // with one shader share an order.
            key = BatchKey(s, s);
        } else {
            CommonLog::Error(MAuthor::Orvik, "material: " + material.name() +
                                                 " should set gpu instance off inorder to set SRPbatch order correct");
            key = BatchKey(DynamicBatchKey, m);
        }
        break;
    case EGenOrderWay::DynamicBatching:
        key = BatchKey(DynamicBatchKey, m);
        break;
    case EGenOrderWay::HUDBatching:
        // The exact class is compared, so a class derived from SpriteRenderer takes the other
        // branch.
        if (typeid(*renderer) == typeid(Engine::SpriteRenderer)) {
            auto sprite = static_cast<Engine::SpriteRenderer*>(renderer)->sprite();
            key = BatchKey(sprite ? sprite->GetInstanceID() : HudKey, m);
        } else {
            key = BatchKey(HudKey, m);
            isText = static_cast<bool>(renderer->gameObjectPtr()->GetComponent<Engine::TextMesh>());
        }
        break;
    default:
        key = 0;
        break;
    }
    auto& table = materialOrderMap[static_cast<std::size_t>(layerIndex)];
    // Looked up first: nearly every call finds its key, and the lookup inlines where an
    // insert does not.
    if (auto it = table.find(key); it != table.end()) return it->second;
    int order = _orderCntForLayer[static_cast<std::size_t>(layerIndex)]++;
    // The offset goes into the stored order but not the counter: with the counter at 105 a new
    // text key gets 1105 and the next key 106. It applies only when the key is new.
    if (isText) order += TextOrderOffset;
    table.emplace(key, order);
    return order;
}

// The caller's orderKey alone decides the grouping; the material is only tested for null. If
// material keys have taken 100 and 101, a new particle key gets 102.
int RenderSortingModule::GetParticleOrder(OrderLayer layer, const Engine::Ref<Engine::Material>& material,
                                          std::int64_t orderKey) {
    if (!material) return 0;
    const int index = CheckedIndex(layer);
    auto& table = particleBatchOrderStartMap[static_cast<std::size_t>(index)];
    // The 0 is a placeholder, replaced at once for a new key, so one lookup both finds and
    // inserts.
    auto [it, inserted] = table.try_emplace(orderKey, 0);
    if (inserted) it->second = _orderCntForLayer[static_cast<std::size_t>(index)]++;
    return it->second;
}

} // namespace ModuleRuntime::RenderSorting

MR_REGISTER_INTERFACE(ModuleRuntime::RenderSorting::IRenderSortingModule, ModuleRuntime::Modules::IModule)
MR_REGISTER_TYPE(ModuleRuntime::RenderSorting::RenderSortingModule, ModuleRuntime::Modules::ModuleBase,
                 ModuleRuntime::RenderSorting::IRenderSortingModule)
