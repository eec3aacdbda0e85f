// The world mesh and text components as the render sorting reads them: found on their
// object and carried into a copy.

#include <gtest/gtest.h>

#include "EngineTestSupport.h"
#include "engine/MeshFilter.h"
#include "engine/TextMesh.h"

using Engine::GameObject;

namespace {

using EngineMesh = EngineTests::EngineTest;

TEST_F(EngineMesh, CopyKeepsSharedMeshAndTextAndGetsItsOwnComponents) {
    auto mesh = Engine::Object::Create<Engine::Mesh>();
    auto go = GameObject::Create("Prop");
    auto filter = go->AddComponent<Engine::MeshFilter>();
    filter->SetSharedMesh(mesh);
    auto label = go->AddComponent<Engine::TextMesh>();
    label->SetText("Lv 3");

    auto copy = Engine::Object::Instantiate(go);
    auto copiedFilter = copy->GetComponent<Engine::MeshFilter>();
    ASSERT_TRUE(copiedFilter);
    // A mesh is an asset outside the hierarchy: shared, not cloned.
    EXPECT_EQ(copiedFilter->sharedMesh(), mesh);
    // The copy's filter is a component of its own, with its own instance id.
    EXPECT_NE(copiedFilter->GetInstanceID(), filter->GetInstanceID());
    ASSERT_TRUE(copy->GetComponent<Engine::TextMesh>());
    EXPECT_EQ(copy->GetComponent<Engine::TextMesh>()->text(), "Lv 3");
}

} // namespace
