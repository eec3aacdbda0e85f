// Sprite atlases and the engine's late binding of atlases by name.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "EngineTestSupport.h"
#include "engine/SpriteAtlas.h"

using Engine::Ref;
using Engine::Sprite;
using Engine::SpriteAtlas;
using Engine::SpriteAtlasManager;

namespace {

class SpriteAtlasTest : public EngineTests::EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        SpriteAtlasManager::ResetForTests();
    }
    void TearDown() override {
        SpriteAtlasManager::ResetForTests();
        EngineTest::TearDown();
    }
    static Ref<Sprite> MakeSprite(const std::string& name) {
        auto texture = Engine::Object::Create<Engine::Texture2D>(4, 4);
        auto sprite = Sprite::Create(texture, Engine::Rect(0, 0, 4, 4));
        sprite->SetName(name);
        return sprite;
    }
};

TEST_F(SpriteAtlasTest, FindsSpritesByName) {
    auto atlas = Engine::Object::Create<SpriteAtlas>("Icons", std::vector<Ref<Sprite>>{MakeSprite("a"), MakeSprite("b")});
    EXPECT_EQ(atlas->name(), "Icons");
    EXPECT_EQ(atlas->spriteCount(), 2);
    EXPECT_EQ(atlas->GetSprite("b"), atlas->GetSprites()[1]);
    EXPECT_EQ(atlas->GetSprite("c"), nullptr);
}

TEST_F(SpriteAtlasTest, RequestReachesListenersAndTheirAtlasIsRegistered) {
    EXPECT_FALSE(SpriteAtlasManager::RequestAtlas("Icons"));  // nobody listens

    std::vector<std::string> requested;
    SpriteAtlasManager::AtlasCallback pending;
    auto requestToken = SpriteAtlasManager::atlasRequested().Subscribe(
        [&](const std::string& name, const SpriteAtlasManager::AtlasCallback& callback) {
            requested.push_back(name);
            pending = callback;  // a loader answers later
        });
    std::vector<std::string> registered;
    auto registerToken = SpriteAtlasManager::atlasRegistered().Subscribe(
        [&](Ref<SpriteAtlas> atlas) { registered.push_back(atlas->name()); });

    EXPECT_TRUE(SpriteAtlasManager::RequestAtlas("Icons"));
    EXPECT_EQ(requested, std::vector<std::string>{"Icons"});
    EXPECT_TRUE(registered.empty());

    auto atlas = Engine::Object::Create<SpriteAtlas>("Icons");
    pending(atlas);
    EXPECT_EQ(registered, std::vector<std::string>{"Icons"});
    ASSERT_EQ(SpriteAtlasManager::Registered().size(), 1u);
    EXPECT_EQ(SpriteAtlasManager::Registered()[0], atlas);

    // A null atlas binds nothing; a listener that left hears nothing more.
    pending(Ref<SpriteAtlas>());
    EXPECT_EQ(registered.size(), 1u);
    EXPECT_TRUE(SpriteAtlasManager::atlasRequested().Unsubscribe(requestToken));
    EXPECT_FALSE(SpriteAtlasManager::RequestAtlas("Other"));
    EXPECT_EQ(requested.size(), 1u);
    SpriteAtlasManager::atlasRegistered().Unsubscribe(registerToken);
}

} // namespace
