// Stored and panel variables: the player-preferences forms by type, the unsupported type,
// clearing that keeps the stored setting, and labels and colour flashes checked as data.

#include <gtest/gtest.h>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "VariableTestSupport.h"
#include "collections/Variable/ConfigurationVariable.h"
#include "collections/Variable/PanelTmpVariable.h"
#include "engine/GameObject.h"
#include "engine/Graphics.h"
#include "engine/PlayerPrefs.h"
#include "engine/Tween.h"

using namespace ModuleRuntime::DataStructures::Variables;
using Engine::Color;
using Engine::PlayerPrefs;
using Engine::Tweening::Tweens;

namespace {

// Checks two kinds of variable against the engine state they write to: ConfigurationVariable
// against the keys in PlayerPrefs, PanelTmpVariable against a label's text, a graphic's colour and
// the number of active tweens. A change is stored in the variable first, then a hook passes it on,
// and an error in that hook is logged while the new value stays. The tests therefore compare the
// value, the outside state and the log separately. Stored keys are seeded before the variable is
// constructed, because the constructor is what reads them. Tweens move only when a test advances
// them by hand.
enum class Quality : std::int32_t { Low = 0, High = 2 };

class VariableStored : public VariablePoolTests::EngineFixture {};

TEST_F(VariableStored, ADefaultIsStoredAtConstructionOnlyWhenItIsAChange) {
    // With no stored key the default goes through the setter: 3 differs from the initial 0, so the
    // hook runs and writes the key.
    ConfigurationVariable<int> three("three", 3);
    EXPECT_EQ(three.Value(), 3);
    EXPECT_TRUE(PlayerPrefs::HasKey("three"));
    EXPECT_EQ(PlayerPrefs::GetInt("three"), 3);

    // 0 is the value already held: no change, nothing stored until the first change.
    ConfigurationVariable<int> zero("zero", 0);
    EXPECT_FALSE(PlayerPrefs::HasKey("zero"));
    zero.SetValue(4);
    EXPECT_EQ(PlayerPrefs::GetInt("zero"), 4);
}

TEST_F(VariableStored, StoredFormsByType) {
    struct BoolCase {
        int stored;
        bool read;
    };
    // Each stored number is written before construction, so it wins over the default of true. Only
    // 1 reads as true; 2, 0 and -1 read as false.
    for (const BoolCase c : {BoolCase{1, true}, BoolCase{2, false}, BoolCase{0, false}, BoolCase{-1, false}}) {
        PlayerPrefs::SetInt("flag", c.stored);
        ConfigurationVariable<bool> flag("flag", true);
        EXPECT_EQ(flag.Value(), c.read) << c.stored;
    }
    // The loop left -1 under this key, so the variable starts as false and setting true is a
    // change that gets written.
    ConfigurationVariable<bool> flag("flag", false);
    flag.SetValue(true);
    EXPECT_EQ(PlayerPrefs::GetInt("flag"), 1);
    flag.SetValue(false);
    EXPECT_EQ(PlayerPrefs::GetInt("flag"), 0);

    PlayerPrefs::SetFloat("volume", 0.25f);
    ConfigurationVariable<float> volume("volume", 1.0f);
    // 0.25 and 0.75 have exact binary forms, so plain equality is enough here.
    EXPECT_EQ(volume.Value(), 0.25f);
    volume.SetValue(0.75f);
    EXPECT_EQ(PlayerPrefs::GetFloat("volume"), 0.75f);

    ConfigurationVariable<std::string> name("name", "guest");
    EXPECT_EQ(PlayerPrefs::GetString("name"), "guest");
    name.SetValue("");
    EXPECT_TRUE(PlayerPrefs::HasKey("name"));
    EXPECT_EQ(PlayerPrefs::GetString("name", "x"), "");

    PlayerPrefs::SetInt("quality", 2);
    ConfigurationVariable<Quality> quality("quality", Quality::Low);
    EXPECT_EQ(quality.Value(), Quality::High);
    quality.SetValue(Quality::Low);
    // The fallback of -1 tells a stored 0 from a missing key.
    EXPECT_EQ(PlayerPrefs::GetInt("quality", -1), 0);
}

TEST_F(VariableStored, AnUnsupportedTypeRaisesAtConstructionOrLogsInTheHook) {
    // The existing key makes the constructor read the store. That read happens outside the hook,
    // so the exception leaves the constructor instead of being logged.
    PlayerPrefs::SetFloat("ratio", 1.5f);
    try {
        ConfigurationVariable<double> ratio("ratio", 2.0);
        FAIL() << "no error";
    } catch (const System::NotSupportedException& e) {
        EXPECT_EQ(e.Message(), "Type System.Double is not supported by SettingsStore.");
    }

    // Without the key the default goes through the setter; the write fails in the hook.
    TakeLog();
    ConfigurationVariable<double> other("other", 2.0);
    EXPECT_EQ(other.Value(), 2.0);
    EXPECT_FALSE(PlayerPrefs::HasKey("other"));
    auto errors = TakeErrors();
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].rfind("OnValueChangeCallbackInternal: ", 0), 0u) << errors[0];
    EXPECT_NE(errors[0].find("Type System.Double is not supported by SettingsStore."), std::string::npos);
}

TEST_F(VariableStored, ClearResetsTheValueButKeepsTheStoredSetting) {
    ConfigurationVariable<int> level("level", 3);
    // The store now holds 8. Clear later sets the value to 0 without writing, so the variable and
    // its key differ until the next change.
    level.SetValue(8);
    int heard = 0;
    level.SetCallback([&](const int&) { ++heard; });
    level.Clear();
    EXPECT_EQ(level.Value(), 0);
    EXPECT_EQ(heard, 0);
    EXPECT_EQ(PlayerPrefs::GetInt("level"), 8);
    // Writes resume after the reset.
    level.SetValue(1);
    EXPECT_EQ(PlayerPrefs::GetInt("level"), 1);

    // true is a change from false and is stored as 1; clearing back to false must leave that 1 in
    // place.
    ConfigurationVariable<bool> sound("sound", true);
    sound.Clear();
    EXPECT_EQ(PlayerPrefs::GetInt("sound"), 1);

    // The same through a release to the reference pool, which clears what it takes back.
    auto name = std::make_shared<ConfigurationVariable<std::string>>("player", "guest");
    name->SetValue("Ada");
    // name still shares ownership, so the object can be inspected after the pool has taken it
    // back.
    ModuleRuntime::ReferencePool::Release(name);
    EXPECT_EQ(name->Value(), "");
    EXPECT_EQ(PlayerPrefs::GetString("player"), "Ada");
}

TEST_F(VariableStored, AFailingCallbackSkipsTheStoreWrite) {
    // The 10 is stored during construction, before the failing callback is attached.
    ConfigurationVariable<int> gold("gold", 10);
    gold.SetCallback([](const int&) { throw std::runtime_error("no"); });
    // Callbacks run before the store write. The throw ends the hook at that point, so the value is
    // 20 while the key keeps 10.
    gold.SetValue(20);
    EXPECT_EQ(gold.Value(), 20);
    EXPECT_EQ(PlayerPrefs::GetInt("gold"), 10);
    EXPECT_EQ(TakeErrors().size(), 1u);
}

// A label and a graphic in the scene.
class VariablePanel : public VariablePoolTests::EngineFixture {
protected:
    // The base set-up resets the player and the tweens, so the scene objects are created after it.
    void SetUp() override {
        EngineFixture::SetUp();
        auto go = Engine::GameObject::Create("label");
        label = go->AddComponent<Engine::Text>();
        auto icon = Engine::GameObject::Create("icon");
        graphic = icon->AddComponent<Engine::Image>();
        // A flash starts from the colour the graphic has at that moment, so the tests need a known
        // start.
        graphic->SetColor(white);
    }
    // Advances the tweens by `seconds` in one step.
    static void Run(float seconds) { Tweens::Update(seconds, seconds); }
    // The tolerance absorbs float rounding in the interpolated colours, and the trace adds the
    // place in the sequence to a failure message.
    static void ExpectColor(Color actual, Color expected, const std::string& where) {
        SCOPED_TRACE(where);
        EXPECT_NEAR(actual.r, expected.r, 1e-4f);
        EXPECT_NEAR(actual.g, expected.g, 1e-4f);
        EXPECT_NEAR(actual.b, expected.b, 1e-4f);
        EXPECT_NEAR(actual.a, expected.a, 1e-4f);
    }

    const Color white = Color::white();
    const Color red = Color(1, 0, 0, 1);
    Engine::Ref<Engine::Text> label;
    Engine::Ref<Engine::Image> graphic;
};

TEST_F(VariablePanel, TheLabelShowsTheValuePlainOrThroughTheFormat) {
    PanelTmpVariable<int> v;
    v.SetTMP(label);
    EXPECT_EQ(label->text(), "0");
    v.SetValue(4);
    EXPECT_EQ(label->text(), "4");

    int asked = 0;
    // The format is a function that is asked on a change of value, not when it is set; the counter
    // proves both.
    v.SetFormatStr([&] {
        ++asked;
        return std::string("Lv.{0}");
    });
    EXPECT_EQ(label->text(), "4");  // not refreshed by setting the format
    EXPECT_EQ(asked, 0);
    v.SetValue(5);
    EXPECT_EQ(label->text(), "Lv.5");
    EXPECT_EQ(asked, 1);

    // A null label binds nothing.
    PanelTmpVariable<int> unbound;
    unbound.SetTMP(nullptr).SetValue(3);
    EXPECT_EQ(label->text(), "Lv.5");
}

TEST_F(VariablePanel, LabelErrorsAreLoggedAndTheValueStays) {
    PanelTmpVariable<int> v;
    // The value is argument 0, so {1} cannot be filled. The label keeps the 0 that SetTMP wrote.
    v.SetTMP(label).SetFormatStr([] { return std::string("{1}"); });  // no argument 1
    TakeLog();
    v.SetValue(2);
    EXPECT_EQ(v.Value(), 2);
    EXPECT_EQ(label->text(), "0");
    auto log = TakeLog();
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log[0].type, Engine::LogType::Exception);

    // A destroyed label: with a format nothing happens; without one the hook's error is logged.
    Engine::Object::DestroyImmediate(label->gameObject());
    // Applying the format {1} would fail again, so an empty error list shows that it is not
    // applied to a destroyed label.
    v.SetValue(3);
    EXPECT_TRUE(TakeErrors().empty());
    PanelTmpVariable<int> plain;
    auto other = Engine::GameObject::Create("other")->AddComponent<Engine::Text>();
    plain.SetTMP(other);
    Engine::Object::DestroyImmediate(other->gameObject());
    plain.SetValue(4);
    EXPECT_EQ(plain.Value(), 4);
    auto errors = TakeErrors();
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].rfind("OnValueChangeCallbackInternal: ", 0), 0u);
}

TEST_F(VariablePanel, AMultiFlashRunsSixTweensOfAFifthOfASecond) {
    PanelTmpVariable<int> v;
    // One flash goes to red and back in 0.4 s, or 0.2 s each way. Three flashes make six tweens
    // and 1.2 s in total.
    v.SetColorMultiFlash(graphic, white, red, 0.4f, 3);
    v.SetValue(1);
    // Every 0.2 s the colour reaches the next end: red, white, red, white, red, white.
    for (int step = 1; step <= 6; ++step) {
        Run(0.2f);
        ExpectColor(graphic->color(), step % 2 ? red : white, "after tween " + std::to_string(step));
        // The count is not checked at the exact end of the last tween; the short extra step below
        // settles it.
        if (step < 6) {
            EXPECT_GT(Tweens::ActiveCount(), 0) << step;
        }
    }
    Run(0.01f);
    EXPECT_EQ(Tweens::ActiveCount(), 0);
}

TEST_F(VariablePanel, ASingleFlashAndAFlashThatInterruptsAnother) {
    PanelTmpVariable<int> v;
    // Half of the 1 s goes towards red and half back to white.
    v.SetColorFlash(graphic, white, red, 1.0f);
    v.SetValue(1);
    Run(0.5f);
    ExpectColor(graphic->color(), red, "half way: the target colour");
    // At 0.75 s the colour is halfway back. Red is 1 at both ends, so green is the channel that
    // shows the progress.
    Run(0.25f);
    const Color midway = graphic->color();
    EXPECT_GT(midway.g, 0.0f);
    EXPECT_LT(midway.g, 1.0f);
    // The next change stops that flash where it stands and starts a new one from there.
    v.SetValue(2);
    // A step of zero length lets the new flash take its start colour without moving it.
    Run(0.0f);
    ExpectColor(graphic->color(), midway, "the new flash starts from the colour of that moment");
    Run(0.5f);
    ExpectColor(graphic->color(), red, "new flash at its target");
    Run(0.5f);
    ExpectColor(graphic->color(), white, "and back to the original");
    Run(0.01f);
    EXPECT_EQ(Tweens::ActiveCount(), 0);
}

TEST_F(VariablePanel, ClearShowsTheDefaultFlashesOnceMoreThenGoesQuiet) {
    PanelTmpVariable<int> v;
    v.SetTMP(label).SetColorFlash(graphic, white, red, 0.4f);
    v.SetValue(5);
    Run(1.0f);
    ASSERT_EQ(Tweens::ActiveCount(), 0);

    // Clear still updates the label and starts a flash for the default value, and drops both
    // bindings afterwards.
    v.Clear();
    EXPECT_EQ(v.Value(), 0);
    EXPECT_EQ(label->text(), "0");
    EXPECT_EQ(Tweens::ActiveCount(), 1);  // the last flash
    // The last flash has to finish here, or the zero count below could not show that the next
    // change starts none.
    Run(1.0f);

    v.SetValue(7);
    EXPECT_EQ(label->text(), "0");
    EXPECT_EQ(Tweens::ActiveCount(), 0);
}

} // namespace
