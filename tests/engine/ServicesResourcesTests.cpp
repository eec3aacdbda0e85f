// Built-in resources (text, settings assets, templates, refused paths) and the graphics
// data the game touches.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include "engine/Application.h"
#include "engine/GameObject.h"
#include "engine/Graphics.h"
#include "engine/Resources.h"
#include "engine/Transform.h"
#include "runtime/Exception.h"

using namespace Engine;
namespace fs = std::filesystem;

namespace {

// The defaults differ from what the tests load, so a field that was set can be told from one that
// was kept. The names passed to the macro are the JSON keys the settings asset uses.
struct TestSettings : ScriptableObject {
    std::string publishableKey = "none";
    int retries = 3;
    float timeout = 10.0f;
    bool useTestKey = false;
    Vector3 offset;
    Color tint = Color::white();
    MR_SETTINGS_FIELDS(TestSettings, publishableKey, retries, timeout, useTestKey, offset, tint)
};

// Collects the text of Error messages for as long as the object lives, so a test creates it after
// its file setup and counts only what follows. The callback captures this, so the object must stay
// in place and must unsubscribe before its members go.
class Errors {
public:
    Errors() {
        _token = Application::logMessageReceived().Subscribe([this](const std::string& text, const std::string&, LogType t) {
            std::lock_guard lock(_m);
            if (t == LogType::Error) _lines.push_back(text);
        });
    }
    ~Errors() { Application::logMessageReceived().Unsubscribe(_token); }
    // Returns a copy taken under the lock, so the caller can examine it while further messages
    // arrive.
    std::vector<std::string> Lines() {
        std::lock_guard lock(_m);
        return _lines;
    }

private:
    CallbackToken _token;
    std::mutex _m;
    std::vector<std::string> _lines;
};

class ServicesResources : public ::testing::Test {
protected:
    // Each test gets its own directory as data root. mkdtemp rewrites the X characters in place,
    // so the pattern has to be a writable array and not a pointer to a literal.
    void SetUp() override {
        char pattern[] = "/tmp/mr-res-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        _root = pattern;
        Application::SetDataRoot(_root.string());
        Resources::Reset();
    }
    void TearDown() override {
        Resources::Reset();
        Application::Reset();
        // The error_code overload reports a failed removal through ec rather than throwing out of
        // the teardown.
        std::error_code ec;
        fs::remove_all(_root, ec);
    }
    // Parent folders come first because ofstream does not create them. The stream is a temporary,
    // so the file is flushed and closed when the statement ends and a Load straight after sees all
    // of it.
    void Write(const std::string& relative, const std::string& content) {
        fs::path p = fs::path(Resources::ResourcesPath()) / relative;
        fs::create_directories(p.parent_path());
        std::ofstream(p, std::ios::binary) << content;
    }
    fs::path _root;
};

TEST_F(ServicesResources, TextAssetsByPathWithoutExtension) {
    // The text starts with the three-byte UTF-8 byte order mark, which text() drops and bytes()
    // keeps; hence the 3u added to the size below.
    Write("Config/strings.json", "\xEF\xBB\xBF{\"hello\":\"你好\"}");
    // The explicit length is needed: built from the literal alone, the string would end at the
    // leading zero byte and be empty.
    Write("Data/blob.bytes", std::string("\x00\x01\xFF", 3));
    Errors errors;

    auto json = Resources::Load<TextAsset>("Config/strings");
    ASSERT_TRUE(json);
    EXPECT_EQ(json->name(), "strings");
    EXPECT_EQ(json->text(), "{\"hello\":\"你好\"}");
    EXPECT_EQ(json->bytes().size(), 3u + json->text().size());
    EXPECT_EQ(Resources::Load<TextAsset>("Config/strings"), json); // the same object again

    auto blob = Resources::Load<TextAsset>("Data/blob");
    ASSERT_TRUE(blob);
    EXPECT_EQ(blob->bytes(), std::string("\x00\x01\xFF", 3));

    EXPECT_FALSE(Resources::Load<TextAsset>("Config/missing"));
    EXPECT_FALSE(Resources::Load<TextAsset>("Config/strings.json")); // paths carry no extension
    // A path that finds nothing is an ordinary empty result and logs no error, unlike a refused
    // path.
    EXPECT_TRUE(errors.Lines().empty());
}

TEST_F(ServicesResources, SettingsAssetFieldsAreSetByName) {
    // One asset covers four situations: keys that match, a value of the wrong kind (timeout), a
    // field left out (useTestKey) and a key with no field behind it.
    Write("Settings/Radar.asset", R"({
        "publishableKey": "prj_test_pk_123", "retries": 5, "timeout": "soon",
        "offset": {"x": 1, "y": 2, "z": 3}, "tint": {"r": 1, "g": 0, "b": 0, "a": 0.5},
        "unknownField": 42 })");
    Write("Settings/Broken.asset", "{ not json");
    Errors errors;

    auto settings = Resources::Load<TestSettings>("Settings/Radar");
    ASSERT_TRUE(settings);
    EXPECT_EQ(settings->name(), "Radar");
    EXPECT_EQ(settings->publishableKey, "prj_test_pk_123");
    EXPECT_EQ(settings->retries, 5);
    EXPECT_FLOAT_EQ(settings->timeout, 10.0f); // wrong kind: kept, and logged
    EXPECT_FALSE(settings->useTestKey);        // absent: kept
    EXPECT_FLOAT_EQ(settings->offset.z, 3.0f);
    EXPECT_FLOAT_EQ(settings->tint.a, 0.5f);
    auto lines = errors.Lines();
    // Only the wrong kind is reported. The absent field and the unknown key both pass without a
    // message.
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("'timeout'"), std::string::npos);

    // A deep copy is its own asset with the same fields.
    auto copy = ScriptableObject::CreateInstance<TestSettings>();
    copy->FromJsonOverwrite(settings->ToJson());
    EXPECT_EQ(copy->publishableKey, "prj_test_pk_123");
    EXPECT_FLOAT_EQ(copy->offset.y, 2.0f);
    // Changing the copy must leave the loaded asset at 5, which shows the two share no state.
    copy->retries = 9;
    EXPECT_EQ(settings->retries, 5);
    auto clone = Object::Instantiate(settings);
    ASSERT_TRUE(clone);
    EXPECT_NE(clone, settings);
    EXPECT_EQ(clone->publishableKey, "prj_test_pk_123");

    EXPECT_FALSE(Resources::Load<TestSettings>("Settings/Broken"));
    // The collector still holds the timeout message, so the unreadable asset adds exactly one
    // more.
    EXPECT_EQ(errors.Lines().size(), 2u);
    Object::DestroyImmediate(copy);
    Object::DestroyImmediate(clone);
}

TEST_F(ServicesResources, PathsOutsideTheResourcesFolderAreRefused) {
    Write("inside.txt", "ok");
    std::ofstream(_root / "secret.txt") << "outside";
    // The link itself sits inside the folder and only its target lies outside, so checking the
    // path text alone would let it through.
    fs::create_symlink(_root / "secret.txt", fs::path(Resources::ResourcesPath()) / "link.txt");
    // Covers climbing out directly, an absolute path, going down one level and then up two,
    // backslashes as separators, an empty path and the symlink.
    const char* paths[] = {"../../secret", "/etc/passwd", "a/../../secret", "..\\..\\secret", "", "link"};
    for (const char* path : paths) {
        // A fresh collector for each path makes the count of one belong to that path alone.
        Errors errors;
        EXPECT_FALSE(Resources::Load<TextAsset>(path)) << path;
        EXPECT_EQ(errors.Lines().size(), 1u) << path;
    }
    // A dot segment that stays within the folder is accepted, so the check concerns where the path
    // leads and not whether it contains dots.
    EXPECT_TRUE(Resources::Load<TextAsset>("./inside"));
    EXPECT_FALSE(Resources::RegisterTemplate("../escape", [] { return GameObject::CreateAsset("x"); }));
}

TEST_F(ServicesResources, TemplatesAreBuiltOnceAndRebuiltWhenDestroyed) {
    int builds = 0;
    // The builder captures builds by reference, so it must not run once this test has returned;
    // the fixture's teardown resets Resources.
    ASSERT_TRUE(Resources::RegisterTemplate("Debug/Debug", [&] {
        ++builds;
        auto root = GameObject::CreateAsset("Debug");
        root->AddComponent<Image>()->SetColor(Color::red());
        return root;
    }));
    auto first = Resources::Load<GameObject>("Debug/Debug");
    ASSERT_TRUE(first);
    EXPECT_EQ(Resources::Load<GameObject>("Debug/Debug"), first);
    // Asking for a component type gives the component on the same built template, so builds is
    // still 1 after three loads.
    auto image = Resources::Load<Image>("Debug/Debug");
    ASSERT_TRUE(image);
    EXPECT_EQ(image->gameObject(), first);
    EXPECT_EQ(builds, 1);
    EXPECT_FALSE(Resources::Load<GameObject>("Debug/Other"));

    auto instance = Object::Instantiate(first);
    EXPECT_NE(instance, first);
    EXPECT_EQ(instance->GetComponent<Image>()->color(), Color::red());

    // The remembered template is now a destroyed object. The next load has to notice that and run
    // the builder again, taking builds to 2.
    Object::DestroyImmediate(first);
    auto again = Resources::Load<GameObject>("Debug/Debug");
    ASSERT_TRUE(again);
    EXPECT_EQ(builds, 2);
    Object::DestroyImmediate(again);
    Object::DestroyImmediate(instance);
}

TEST(ServicesGraphics, TexturePixelsAreKeptAndReadSafely) {
    auto tex = Object::Create<Texture2D>(2, 2, TextureFormat::RGBA32, false);
    tex->SetPixel(1, 0, Color(1, 0, 0, 1));
    tex->SetPixel(5, 5, Color::white()); // outside: ignored
    EXPECT_EQ(tex->GetPixel(1, 0), Color(1, 0, 0, 1));
    // Reads clamp where writes are dropped: x 9 becomes 1 and y -3 becomes 0, which is the red
    // pixel set above.
    EXPECT_EQ(tex->GetPixel(9, -3), Color(1, 0, 0, 1)); // clamped to the nearest edge pixel
    EXPECT_EQ(tex->GetPixel(0, 1), Color::clear());
    auto px = tex->GetPixels32();
    ASSERT_EQ(px.size(), 4u);
    // Pixels are stored row by row, so (1, 0) in a texture two wide is at index 0 * 2 + 1 = 1.
    EXPECT_EQ(px[1], Color32(255, 0, 0, 255));
    // The array must cover the texture: one colour for four pixels is an error, as is a width of
    // zero.
    EXPECT_THROW(tex->SetPixels32({Color32()}), System::ArgumentException);
    EXPECT_THROW(Object::Create<Texture2D>(0, 4), System::ArgumentException);
    Object::DestroyImmediate(tex);
}

TEST(ServicesGraphics, MaterialsAndRenderersKeepTheirValues) {
    auto shared = Object::Create<Material>("Sprites/Default");
    shared->SetFloat("_Intensity", 0.5f);
    shared->SetVector("_MouseOffset", Vector4(0.25f, 0.75f, 0, 0));
    shared->SetEnableInstancing(true);
    EXPECT_FLOAT_EQ(shared->GetFloat("_Missing"), 0.0f);
    EXPECT_FALSE(shared->HasProperty("_Missing"));
    EXPECT_EQ(shared->renderQueue(), 2000);

    // The layer list is shared by the whole process, so the test empties it again at its end.
    // Default keeps ID 0 and the given names count from 1, which makes Overlay 2.
    SortingLayer::SetLayers({"Scene", "Overlay"});
    auto go = GameObject::Create("renderer");
    auto renderer = go->AddComponent<SpriteRenderer>();
    renderer->SetSharedMaterial(shared);
    renderer->SetSortingLayerName("Overlay");
    EXPECT_EQ(renderer->sortingLayerID(), 2);
    EXPECT_EQ(renderer->sortingLayerName(), "Overlay");
    renderer->SetSortingLayerName("NoSuchLayer");
    EXPECT_EQ(renderer->sortingLayerName(), "Default");
    // The unknown name has already put the renderer on Default, so a refused ID leaves it at 0.
    renderer->SetSortingLayerID(99); // refused
    EXPECT_EQ(renderer->sortingLayerID(), 0);

    // The renderer's own material is a copy, made once; the shared one is untouched.
    auto own = renderer->material();
    ASSERT_TRUE(own);
    EXPECT_NE(own, shared);
    EXPECT_EQ(renderer->material(), own);
    own->SetFloat("_Intensity", 2.0f);
    EXPECT_FLOAT_EQ(shared->GetFloat("_Intensity"), 0.5f);
    // The copy also carries over the instancing flag and the vector set on the shared material
    // before it was made.
    EXPECT_TRUE(own->enableInstancing());
    EXPECT_FLOAT_EQ(own->GetVector("_MouseOffset").y, 0.75f);

    auto label = go->AddComponent<Text>();
    // A new label holds an empty string, which is distinct from the null text set next.
    EXPECT_EQ(label->text(), std::optional<std::string>(""));
    label->SetText(std::nullopt);
    EXPECT_FALSE(label->text().has_value());
    label->SetText("Lv.5");
    EXPECT_EQ(label->text(), std::optional<std::string>("Lv.5"));

    SortingLayer::SetLayers({});
    Object::DestroyImmediate(go);
    Object::DestroyImmediate(own);
    Object::DestroyImmediate(shared);
}

} // namespace
