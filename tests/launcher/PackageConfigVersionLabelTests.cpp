// The version label reads the package configuration in every GUI pass.
#include "LauncherRoadSupport.h"

#include "diagnostics/Log/VersionGUI.h"
#include "engine/Gui/GUI.h"
#include "engine/Screen.h"

namespace LauncherRoadTests {
namespace {

using ModuleRuntime::PackageConfig::PackageConfigUtil;

// The GUI host and the screen size are global state, so the host is reset on both sides of each
// test and the size is fixed, because the expected label position is computed from it.
class PackageConfigVersionLabel : public LauncherRoadFixture {
public:
    void SetUp() override {
        LauncherRoadFixture::SetUp();
        Engine::GuiHost::ResetForTests();
        Engine::Screen::SetSize(1280, 720);
    }
    void TearDown() override {
        Engine::GuiHost::ResetForTests();
        LauncherRoadFixture::TearDown();
    }
    // Copies just the label commands from the host's last pass, so other kinds of draw command
    // cannot upset the count.
    static std::vector<Engine::GuiDrawCommand> Labels() {
        std::vector<Engine::GuiDrawCommand> out;
        for (const auto& c : Engine::GuiHost::LastPass())
            if (c.kind == Engine::GuiDrawKind::Label) out.push_back(c);
        return out;
    }
};

TEST_F(PackageConfigVersionLabel, DrawsNothingUntilInitialisedThenTheVersionsInTheLowerRight) {
    Prepare();
    Engine::GameObject::Create("Version")->AddComponent<ModuleRuntime::Log::VersionGUI>();
    Engine::Player::Step();
    // The component already exists and a frame has run, so an empty list shows that it draws no
    // label before Init has completed.
    EXPECT_TRUE(Labels().empty());

    auto init = PackageConfigUtil::Init();
    ASSERT_TRUE(RunUntil([&] { return init.IsCompleted(); }));
    ASSERT_TRUE(init.IsCompletedSuccessfully());
    Engine::Player::Step();
    const auto labels = Labels();
    // Fatal on purpose: front() on an empty vector would be undefined.
    ASSERT_EQ(labels.size(), 1u);
    const auto& label = labels.front();
    EXPECT_EQ(label.text, "app:1.0.0 res:7");
    EXPECT_EQ(label.fontSize, 12);
    EXPECT_EQ(label.textColor, Engine::Color(0.5f, 0.5f, 0.5f, 1));
    EXPECT_EQ(label.style.alignment, Engine::TextAnchor::LowerRight);
    // 15 characters at size 12 by the fixed metric (90 x 15) and the label style's padding.
    const auto& padding = Engine::GUI::skin().label.padding;
    const float width = 90.0f + static_cast<float>(padding.horizontal());
    const float height = 15.0f + static_cast<float>(padding.vertical());
    EXPECT_FLOAT_EQ(label.rect.width, width);
    EXPECT_FLOAT_EQ(label.rect.height, height);
    // The label sits 60 from the right edge and 5 from the bottom. With zero padding that would be
    // x = 1280 - 90 - 60 = 1130 and y = 720 - 15 - 5 = 700.
    EXPECT_FLOAT_EQ(label.rect.x, 1280 - width - 60);
    EXPECT_FLOAT_EQ(label.rect.y, 720 - height - 5);
    // A copy of the label style: the shared skin keeps its own.
    EXPECT_NE(Engine::GUI::skin().label.fontSize, 12);
}

} // namespace
} // namespace LauncherRoadTests
