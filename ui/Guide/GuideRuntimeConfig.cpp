/*
 * Holds the steps of a guide, finds a step by its guid and tells which guid a link leads to from
 * an output port. Lookups go through a map that Guid2NodeData builds on first use from the start
 * node, the end node and the typed lists. Later calls return the same map, so a node added or
 * given another guid after that is not seen until ClearNodeData drops the map. FindConnectedGuid
 * reads only the links and needs no map.
 */
#include "ui/Guide/GuideRuntimeConfig.h"

#include "runtime/Exception.h"

namespace FrameworkRoot::Plugins::LurnGuide::Runtime::Data::Base {

GuideRuntimeConfig::GuideRuntimeConfig()
    : runtimeNodeDataStart(std::make_shared<RuntimeNodeDataStart>()),
      runtimeNodeDataEnd(std::make_shared<RuntimeNodeDataEnd>()) {}

// A copy shares the node records, as a copied asset's lists would; its map is its own.
GuideRuntimeConfig::GuideRuntimeConfig(const GuideRuntimeConfig& other)
    : Engine::ScriptableObject(other),
      linkDataList(other.linkDataList),
      runtimeNodeDataStart(other.runtimeNodeDataStart),
      runtimeNodeDataEnd(other.runtimeNodeDataEnd),
      runtimeDataUITipsList(other.runtimeDataUITipsList),
      runtimeDataGridTipsList(other.runtimeDataGridTipsList),
      runtimeDataMultiGridTipsList(other.runtimeDataMultiGridTipsList),
      runtimeDataGridClickList(other.runtimeDataGridClickList),
      runtimeNodeDataButtonClickList(other.runtimeNodeDataButtonClickList),
      runtimeNodeDataGridDragList(other.runtimeNodeDataGridDragList),
      runtimeNodeDataButtonHoldList(other.runtimeNodeDataButtonHoldList) {}

namespace {
// A fresh asset's start and end carry no guid; nor may a step the editor has not keyed yet.
void AddNode(GuideRuntimeConfig::NodeMap& map, const std::shared_ptr<RuntimeNodeData>& node) {
    if (!node || node->guid.empty()) return;
    map.Add(node->guid, node);
}

template <class T>
void AddNodes(GuideRuntimeConfig::NodeMap& map, const GuideRuntimeConfig::NodeList<T>& list) {
    // Each typed pointer converts to a shared base pointer here, so the map and the list own the
    // node together.
    for (const auto& node : list) AddNode(map, node);
}
} // namespace

const GuideRuntimeConfig::NodeMap& GuideRuntimeConfig::Guid2NodeData() {
    if (!_guid2NodeData) {
        auto map = std::make_unique<NodeMap>();
        AddNode(*map, runtimeNodeDataStart);
        AddNode(*map, runtimeNodeDataEnd);
        AddNodes(*map, runtimeDataUITipsList);
        AddNodes(*map, runtimeDataGridTipsList);
        AddNodes(*map, runtimeDataMultiGridTipsList);
        AddNodes(*map, runtimeDataGridClickList);
        AddNodes(*map, runtimeNodeDataButtonClickList);
        AddNodes(*map, runtimeNodeDataButtonHoldList);
        AddNodes(*map, runtimeNodeDataGridDragList);
        // Only a complete map is kept, so a failed build fails again at the next use.
        _guid2NodeData = std::move(map);
    }
    return *_guid2NodeData;
}

// An empty key counts as unknown, since AddNode stores no node under one.
std::shared_ptr<RuntimeNodeData> GuideRuntimeConfig::operator[](const std::string& key) {
    const auto& node = Guid2NodeData()[key];
    if (!node) throw System::Exception("can't find nodeData key:" + key);
    return node;
}

// Links are scanned in list order: if A has two links at port "out", first to B and then to C, the
// result is B. The guid found is not checked against the node map, so looking it up can still
// throw.
std::optional<std::string> GuideRuntimeConfig::FindConnectedGuid(const std::string& inputGuid,
                                                                 const std::string& outputPortName) const {
    if (!linkDataList) return std::nullopt;
    for (const auto& link : *linkDataList) {
        if (link.inputGuid == inputGuid && link.outputPortName == outputPortName) return link.outputGuid;
    }
    return std::nullopt;
}

void GuideRuntimeConfig::ClearNodeData() {
    runtimeNodeDataStart.reset();
    runtimeNodeDataEnd.reset();
    runtimeDataUITipsList.clear();
    runtimeDataGridTipsList.clear();
    runtimeDataMultiGridTipsList.clear();
    runtimeDataGridClickList.clear();
    runtimeNodeDataButtonClickList.clear();
    runtimeNodeDataGridDragList.clear();
    runtimeNodeDataButtonHoldList.clear();
    // The map owns its nodes too, so without this they would live on and still be found.
    // References handed out by Guid2NodeData end here.
    _guid2NodeData.reset();
}

} // namespace FrameworkRoot::Plugins::LurnGuide::Runtime::Data::Base
