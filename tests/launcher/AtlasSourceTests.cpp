// Atlas sources: content_build refuses a source the player's provider could not read, and a
// source that passes loads as an atlas whose sprites go with it.

#include <gtest/gtest.h>

#include <string>

#include "engine/Content/SpriteAtlasProvider.h"
#include "engine/SpriteAtlas.h"
#include "tests/apps/ContentTestSupport.h"

namespace {

class AtlasSourceTest : public ContentTests::ContentFixture {
protected:
    // Both tests pack with this catalogue description, so the source they write has to be at
    // A/a.spriteatlasv2, the one asset it lists.
    static constexpr const char* OneAtlas = R"({
      "id": "main", "remoteCatalogue": "catalogue_main",
      "bundles": [{"id": "atlases", "remote": false, "assets": [
        {"file": "A/a.spriteatlasv2", "provider": "SpriteAtlas"}]}]})";
};

TEST_F(AtlasSourceTest, BuildRefusesSourcesThePlayerCannotRead) {
    struct Case {
        const char* what;
        const char* source;
    };
    // Each row breaks one rule, so a refusal points at that rule. In "sprite rect outside" the
    // rect starts at x 4 and is 5 wide, which ends at 9 on a texture 8 wide. The number 1e300 is
    // well-formed JSON but lies far beyond the range of a float.
    const Case cases[] = {
        {"not JSON", R"({"size": [8, 8], )"},
        {"not an object", R"([1, 2])"},
        {"no size", R"({"sprites": []})"},
        {"size of one side", R"({"size": [8], "sprites": []})"},
        {"zero side", R"({"size": [0, 8], "sprites": []})"},
        {"side too large", R"({"size": [8, 4097], "sprites": []})"},
        {"fractional side", R"({"size": [8.5, 8], "sprites": []})"},
        {"no sprites", R"({"size": [8, 8]})"},
        {"empty atlas name", R"({"name": "", "size": [8, 8], "sprites": []})"},
        {"sprite without name", R"({"size": [8, 8], "sprites": [{"rect": [0, 0, 1, 1]}]})"},
        {"sprite rect short", R"({"size": [8, 8], "sprites": [{"name": "s", "rect": [0, 0, 1]}]})"},
        {"sprite rect outside", R"({"size": [8, 8], "sprites": [{"name": "s", "rect": [4, 0, 5, 1]}]})"},
        {"sprite rect negative", R"({"size": [8, 8], "sprites": [{"name": "s", "rect": [-1, 0, 1, 1]}]})"},
        {"sprite rect empty", R"({"size": [8, 8], "sprites": [{"name": "s", "rect": [0, 0, 0, 1]}]})"},
        {"sprite rect text", R"({"size": [8, 8], "sprites": [{"name": "s", "rect": [0, "0", 1, 1]}]})"},
        {"pivot short", R"({"size": [8, 8], "sprites": [{"name": "s", "rect": [0, 0, 1, 1], "pivot": [0]}]})"},
        {"huge number", R"({"size": [8, 8], "sprites": [{"name": "s", "rect": [0, 0, 1, 1], "pivot": [1e300, 0]}]})"},
    };
    // Every pass overwrites the same file, so one catalogue description serves the whole table.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Write("A/a.spriteatlasv2", c.source);
        // A pack that succeeds is recorded with ADD_FAILURE, which does not leave the test, so the
        // remaining rows still run.
        try {
            Pack(OneAtlas);
            ADD_FAILURE() << "packed";
        } catch (const ContentBuild::BuildError& e) {
            // The text has to name the atlas file; a BuildError raised for some other reason would
            // otherwise pass as a refusal.
            EXPECT_NE(std::string(e.what()).find("the atlas A/a.spriteatlasv2 cannot be read"), std::string::npos)
                << e.what();
        }
    }
}

TEST_F(AtlasSourceTest, EdgeOfTheTextureIsInside) {
    // Both rects end exactly on the far edges: the corner at 7.5 + 0.5 = 8 and 3.5 + 0.5 = 4. A
    // bounds check that excluded equality would refuse this source.
    Write("A/a.spriteatlasv2", R"({"size": [8, 4], "sprites": [{"name": "all", "rect": [0, 0, 8, 4]},
                                                                 {"name": "corner", "rect": [7.5, 3.5, 0.5, 0.5]}]})");
    Pack(OneAtlas);
    auto handle = Engine::ContentSystem::LoadAssetAsync<Engine::SpriteAtlas>("A/a.spriteatlasv2");
    Engine::Ref<Engine::SpriteAtlas> atlas = Succeed(handle);
    ASSERT_TRUE(atlas);
    // The source gives no name, so the expected one is the file name without its extension.
    EXPECT_EQ(atlas->name(), "a");
    ASSERT_EQ(atlas->spriteCount(), 2);
    EXPECT_EQ(atlas->GetSprite("corner")->rect().x, 7.5f);
    // The atlas and everything it made go with the load.
    Engine::Ref<Engine::Sprite> corner = atlas->GetSprite("corner");
    // The sprite and its texture are fetched before the release, because the atlas reference tests
    // false right after it.
    Engine::Ref<Engine::Texture2D> texture = corner->texture();
    ASSERT_TRUE(texture);
    handle.Release();
    EXPECT_FALSE(atlas);
    // Its parts go with the frame's other destroyed objects.
    Engine::Player::Step();
    EXPECT_FALSE(corner);
    EXPECT_FALSE(texture);
}

} // namespace
