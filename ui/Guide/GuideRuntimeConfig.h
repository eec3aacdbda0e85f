#pragma once
// Run-time form of an authored guide: the steps the game's guide module walks, found by
// guid, and the links between their output ports.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/Resources.h"
#include "runtime/Collections/Dictionary.h"

namespace FrameworkRoot::Plugins::LurnGuide::Runtime::Data {

struct RuntimeNodeData {
    std::string guid;
    virtual ~RuntimeNodeData() = default;
};

struct RuntimeNodeDataStart : RuntimeNodeData {};
struct RuntimeNodeDataEnd : RuntimeNodeData {};

struct RuntimeNodeDataUITips : RuntimeNodeData {
    std::string panelId;
    std::string path;
    std::string description;
};

struct RuntimeNodeDataButtonClick : RuntimeNodeData {
    std::string panelId;
    std::string path;
    std::string description;
    int msgType = 0;
};

struct RuntimeNodeDataButtonHold : RuntimeNodeData {
    std::string panelId;
    std::string path;
    std::string description;
};

struct RuntimeNodeDataGridClick : RuntimeNodeData {
    int gridId = 0;
    std::string description;
    float maskSizeDeltaX = 0;
    float maskSizeDeltaY = 0;
    float offsetX = 0;
    float offsetY = 0;
};

struct RuntimeNodeDataGridDrag : RuntimeNodeData {
    int fromGridId = 0;
    int toGridId = 0;
    float maskSizeDeltaX = 0;
    float maskSizeDeltaY = 0;
    float offsetX = 0;
    float offsetY = 0;
    std::string description;
    int msgType = 0;
};

struct RuntimeNodeDataGridTips : RuntimeNodeData {
    int gridId = 0;
    float offsetX = 0;
    float offsetY = 0;
    float maskSizeDeltaX = 0;
    float maskSizeDeltaY = 0;
    std::string description;
};

struct RuntimeNodeDataMultiGridTips : RuntimeNodeData {
    std::vector<int> gridIdList;
    float offsetX = 0;
    float offsetY = 0;
    float maskSizeDeltaX = 0;
    float maskSizeDeltaY = 0;
    std::string description;
};

// An edge: it leaves `inputGuid` at its port `outputPortName` and reaches `outputGuid`.
struct LinkData {
    std::string inputGuid;
    std::string outputGuid;
    std::string outputPortName;
};

} // namespace FrameworkRoot::Plugins::LurnGuide::Runtime::Data

namespace FrameworkRoot::Plugins::LurnGuide::Runtime::Data::Base {

using namespace FrameworkRoot::Plugins::LurnGuide::Runtime::Data;

class GuideRuntimeConfig : public Engine::ScriptableObject {
public:
    template <class T>
    using NodeList = std::vector<std::shared_ptr<T>>;
    using NodeMap = System::Collections::Generic::Dictionary<std::string, std::shared_ptr<RuntimeNodeData>>;

    GuideRuntimeConfig();
    GuideRuntimeConfig(const GuideRuntimeConfig& other);

    // Built on first use. Absent nodes and nodes without a guid are left out; two nodes with
    // one guid fail with the map's duplicate-key error.
    const NodeMap& Guid2NodeData();
    // KeyNotFoundException for a guid that is not in the map.
    std::shared_ptr<RuntimeNodeData> operator[](const std::string& key);
    // The node behind the first link leaving `inputGuid` at `outputPortName` (exact text).
    std::optional<std::string> FindConnectedGuid(const std::string& inputGuid,
                                                 const std::string& outputPortName) const;
    // Drops every node (and a built map with them); links stay.
    void ClearNodeData();

    // Absent (nullopt) when the asset carries no link list.
    std::optional<std::vector<LinkData>> linkDataList = std::vector<LinkData>{};
    std::shared_ptr<RuntimeNodeDataStart> runtimeNodeDataStart;
    std::shared_ptr<RuntimeNodeDataEnd> runtimeNodeDataEnd;
    NodeList<RuntimeNodeDataUITips> runtimeDataUITipsList;
    NodeList<RuntimeNodeDataGridTips> runtimeDataGridTipsList;
    NodeList<RuntimeNodeDataMultiGridTips> runtimeDataMultiGridTipsList;
    NodeList<RuntimeNodeDataGridClick> runtimeDataGridClickList;
    NodeList<RuntimeNodeDataButtonClick> runtimeNodeDataButtonClickList;
    NodeList<RuntimeNodeDataGridDrag> runtimeNodeDataGridDragList;
    NodeList<RuntimeNodeDataButtonHold> runtimeNodeDataButtonHoldList;

protected:
    std::unique_ptr<Engine::Object> CloneObject() const override {
        return std::make_unique<GuideRuntimeConfig>(*this);
    }

private:
    std::unique_ptr<NodeMap> _guid2NodeData;
};

} // namespace FrameworkRoot::Plugins::LurnGuide::Runtime::Data::Base
