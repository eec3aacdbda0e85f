/*
 * Tests the guide graph data in its runtime and editor forms. The runtime config finds nodes
 * through a guid map that it builds from its node lists on first use, and follows links by guid
 * and port name. The editor part covers default values, clearing, and a cloner that copies values
 * between nodes without sharing their boxes.
 */
#include <gtest/gtest.h>

#include <memory>

#include "runtime/Exception.h"
#include "ui/Guide/EditorGraphConfigGuide.h"
#include "ui/Guide/GuideRuntimeConfig.h"

namespace {

using namespace FrameworkRoot::Plugins::LurnGuide::Runtime::Data;
using FrameworkRoot::Plugins::LurnGuide::Runtime::Data::Base::GuideRuntimeConfig;
namespace Ed = FrameworkRoot::Plugins::LurnGuide::Editor::Scripts::Data;

// Makes a node of the given kind with only its guid set; the other fields keep their defaults.
template <class T>
std::shared_ptr<T> Node(std::string guid) {
    auto node = std::make_shared<T>();
    node->guid = std::move(guid);
    return node;
}

// Sets up a small graph, start to a to b. A second link leaves the same port of a for x, which has
// no node, so taking the wrong link shows at once.
class GuideRuntimeConfigTest : public ::testing::Test {
protected:
    GuideRuntimeConfig config;
    void SetUp() override {
        config.runtimeNodeDataStart->guid = "start";
        config.runtimeDataUITipsList.push_back(Node<RuntimeNodeDataUITips>("a"));
        config.runtimeNodeDataGridDragList.push_back(Node<RuntimeNodeDataGridDrag>("b"));
        config.linkDataList = std::vector<LinkData>{{"start", "a", "out"}, {"a", "b", "out"}, {"a", "x", "out"}};
    }
};

TEST_F(GuideRuntimeConfigTest, FindsStepsByGuidAndBehindPorts) {
    EXPECT_EQ(config["a"].get(), config.runtimeDataUITipsList[0].get());
    EXPECT_EQ(config["start"].get(), config.runtimeNodeDataStart.get());
    // The first link in list order wins.
    EXPECT_EQ(config.FindConnectedGuid("a", "out"), "b");
    // Port names heed case, and a node without outgoing links gives nullopt, not an exception.
    EXPECT_EQ(config.FindConnectedGuid("a", "Out"), std::nullopt);
    EXPECT_EQ(config.FindConnectedGuid("b", "out"), std::nullopt);
    // The link list is optional; with none at all, the answer is the same as for a missing link.
    config.linkDataList.reset();
    EXPECT_EQ(config.FindConnectedGuid("a", "out"), std::nullopt);
}

TEST_F(GuideRuntimeConfigTest, AFreshAssetBuildsItsMapWithoutGuids) {
    GuideRuntimeConfig fresh;
    // The start node exists in a fresh config but has no guid, so it stays out of the map.
    EXPECT_EQ(fresh.Guid2NodeData().Count(), 0);
    fresh.runtimeDataUITipsList.push_back(nullptr);
    fresh.runtimeDataGridClickList.push_back(Node<RuntimeNodeDataGridClick>("c"));
    // The map of fresh was already built, and empty, before the lists grew. The copy must build
    // its own from the lists: the null entry is skipped and "c" counts, giving 1.
    GuideRuntimeConfig copy(fresh);
    EXPECT_EQ(copy.Guid2NodeData().Count(), 1);
}

TEST_F(GuideRuntimeConfigTest, ASharedGuidFailsAtFirstUseAndAgainAfter) {
    config.runtimeNodeDataButtonClickList.push_back(Node<RuntimeNodeDataButtonClick>("a"));
    EXPECT_THROW(config.Guid2NodeData(), System::ArgumentException);
    // The failed build leaves no half-filled map behind: even "b", whose guid is unique, fails
    // again instead of being found.
    EXPECT_THROW(config["b"], System::ArgumentException);
}

TEST_F(GuideRuntimeConfigTest, AMissingKeyFailsWithKeyNotFound) {
    EXPECT_THROW(config["nope"], System::Collections::Generic::KeyNotFoundException);
}

TEST_F(GuideRuntimeConfigTest, ClearNodeDataKeepsLinksAndForgetsTheMap) {
    // Forces the map to be built before the clear; otherwise the test could not tell a dropped map
    // from one never made.
    ASSERT_NE(config["a"], nullptr);
    config.ClearNodeData();
    EXPECT_EQ(config.runtimeNodeDataStart, nullptr);
    EXPECT_EQ(config.runtimeNodeDataEnd, nullptr);
    EXPECT_TRUE(config.runtimeDataUITipsList.empty());
    // Links survive even though the nodes they name are gone.
    EXPECT_EQ(config.linkDataList->size(), 3u);
    // The map built before the clear is gone with the nodes it held.
    config.runtimeDataGridTipsList.push_back(Node<RuntimeNodeDataGridTips>("a"));
    // The guid is in use again in another list, so a stale map would return the old node.
    EXPECT_EQ(config["a"].get(), config.runtimeDataGridTipsList[0].get());
    EXPECT_THROW(config["b"], System::Collections::Generic::KeyNotFoundException);
}

TEST(EditorGuideTest, NewNodesAndAssetsCarryTheEditorDefaults) {
    Ed::EditorNodeDataGridDrag drag;
    // Editor fields are boxes reached by pointer, with the number or text in value; the defaults
    // differ between node kinds.
    EXPECT_EQ(drag.offsetY->value, 100);
    EXPECT_EQ(drag.maskSizeDeltaX->value, 100);
    EXPECT_EQ(drag.msgType->value, -1);
    EXPECT_EQ(Ed::EditorNodeDataGridTips().offsetY->value, -200);
    EXPECT_EQ(Ed::EditorNodeDataButtonClick().msgType->value, -1);
    EXPECT_TRUE(drag.guid->value.empty());
    Ed::EditorGraphConfigGuide guide;
    EXPECT_NE(guide.editorNodeDataStart, nullptr);
    guide.groupDataList.push_back({"g", {}, {"a"}});
    guide.linkDataList.push_back({"a", "b", "out"});
    guide.editorNodeDataUITipsList.push_back(std::make_shared<Ed::EditorNodeDataUITips>());
    guide.ClearNodeData();
    EXPECT_EQ(guide.editorNodeDataStart, nullptr);
    EXPECT_TRUE(guide.editorNodeDataUITipsList.empty());
    // Clearing removes nodes only; groups and links stay, though they still name the removed
    // guids.
    EXPECT_EQ(guide.groupDataList.size(), 1u);
    EXPECT_EQ(guide.linkDataList.size(), 1u);
}

TEST(EditorGuideTest, TheClonerCopiesValuesIntoTheOriginsOwnBoxes) {
    Ed::EditorNodeDataGridDrag origin, target;
    // Remembers the boxes themselves, to show later that cloning fills them and does not replace
    // them.
    auto originGuid = origin.guid;
    auto originDesc = origin.description;
    target.guid->value = "g1";
    target.position = {3, 4};
    target.fromGridId->value = 7;
    target.toGridId->value = 8;
    target.offsetX->value = 1.5f;
    target.description->value = "drag";
    target.msgType->value = 2;
    // The first argument receives and the second is read, so "origin" is the node that changes.
    Ed::EditorGraphNodeDataCloner::CloneGraphNodeData(origin, target);
    EXPECT_EQ(origin.guid, originGuid);
    EXPECT_EQ(origin.description, originDesc);
    EXPECT_NE(origin.guid, target.guid);
    EXPECT_EQ(origin.guid->value, "g1");
    EXPECT_EQ(origin.position, Engine::Vector2(3, 4));
    EXPECT_EQ(origin.fromGridId->value, 7);
    EXPECT_EQ(origin.toGridId->value, 8);
    EXPECT_EQ(origin.offsetX->value, 1.5f);
    EXPECT_EQ(origin.description->value, "drag");
    EXPECT_EQ(origin.msgType->value, 2);
    // The target is left as it was.
    target.description->value = "changed";
    // The later edit to the target does not reach the origin, which proves the text was copied and
    // the box is not shared.
    EXPECT_EQ(origin.description->value, "drag");
}

} // namespace
