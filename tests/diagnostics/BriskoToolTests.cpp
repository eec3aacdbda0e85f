// The tool class: paths, files, archives, engine objects, numbers and the reflection dump.

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <zip.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <random>

#include "DiagnosticsTestSupport.h"
#include "diagnostics/HalvinTool/BriskoTool.h"
#include "engine/Application.h"
#include "engine/GameObject.h"
#include "engine/LayoutRebuilder.h"
#include "engine/RectTransform.h"
#include "engine/RenderTexture.h"
#include "runtime/Exception.h"
#include "runtime/IOException.h"
#include "runtime/DateTime.h"

using namespace ModuleRuntime::HalvinTool;
namespace fs = std::filesystem;
using DiagnosticsTests::EngineFixture;
using DiagnosticsTests::LogCapture;
using Engine::Ref;
using Engine::Vector2;
using Engine::Vector3;

// Joining turns backslashes into slashes and adds a separator only where the left part does not
// already end in one, so "a/" and "b" do not give a double slash.
TEST(BriskoToolPaths, JoinAndFormat) {
    EXPECT_EQ(BriskoTool::PathCombine("a\\b", "c"), "a/b/c");
    EXPECT_EQ(BriskoTool::PathCombine("a/", "b", "c"), "a/b/c");
    EXPECT_EQ(BriskoTool::PathCombine("a", "/abs", "c", "d"), "/abs/c/d");  // a rooted part starts over
    EXPECT_EQ(BriskoTool::PathCombine("", "b"), "b");
    // The path is cut so that it starts at the Assets folder. The next case has no such folder, so
    // it comes back whole with only its slashes changed.
    EXPECT_EQ(BriskoTool::ToEngineRelativePath("/p/q/Assets/x\\y.png"), "Assets/x/y.png");
    EXPECT_EQ(BriskoTool::ToEngineRelativePath("C:\\game\\data\\y.png"), "C:/game/data/y.png");
    // Joins first and cuts afterwards: the parts give /w/Assets/Art/a.png, of which the text from
    // Assets onwards is kept.
    EXPECT_EQ(BriskoTool::EngineRelativePathCombine("/w/Assets", "Art", "a.png"), "Assets/Art/a.png");
    // The prefix contains the data path, so it changes when the project lies in another folder.
    EXPECT_EQ(PlatformDataHelper::EditorPreKey(), Engine::Application::dataPath() + "->");
}

// Runs of slashes count as one separator, and a trailing slash ends a folder whose name is then
// the result: "a//b/" gives "a/b". The root has no parent and gives an empty name, as does a bare
// file name.
TEST(BriskoToolPaths, DirectoryNameAtTheEdges) {
    struct Case { const char* in; const char* out; };
    const Case cases[] = {
        {"a/b/c.txt", "a/b"}, {"/a", "/"}, {"/", ""}, {"", ""}, {"name", ""},
        {"a//b/", "a/b"}, {"a//b//c", "a/b"}, {"/a/b", "/a"},
        {"a\\b\\c", ""},  // only "/" separates on this platform; the slash fix comes after
    };
    // The input is streamed into the message so that a failing row of the table can be told from
    // the others.
    for (const auto& c : cases) EXPECT_EQ(BriskoTool::GetDirectoryName(c.in), c.out) << c.in;
}

TEST(BriskoToolNumbers, SizesBitsAndFloats) {
    // The unit is chosen from the byte count before rounding. One byte under 1024 * 1024 is
    // 1023.999 KB, which prints as 1024.00KB instead of moving up to 1.00MB.
    EXPECT_EQ(BriskoTool::TransferSize2SizeStr(1048575), "1024.00KB");
    EXPECT_EQ(BriskoTool::TransferSize2SizeStr(1048576), "1.00MB");
    EXPECT_EQ(BriskoTool::TransferSize2SizeStr(0), "0.00KB");
    EXPECT_EQ(BriskoTool::TransferSize2SizeStr(1536), "1.50KB");
    // The first argument is not a bit index: bit 2 of 5 is set, yet (2, 5) is false. The cases fit
    // a subset test instead, as 5 (101) lies within 7 (111) while 2 (010) shares nothing with 5.
    // Zero passes against 5 but not against 0.
    EXPECT_TRUE(BriskoTool::BitCheck(0, 5));
    EXPECT_FALSE(BriskoTool::BitCheck(2, 5));
    EXPECT_FALSE(BriskoTool::BitCheck(0, 0));
    EXPECT_TRUE(BriskoTool::BitCheck(5, 7));
    // Adding 1e-7f to 1.0f moves it by one float step, about 1.19e-7, which must stay under the
    // default tolerance.
    EXPECT_TRUE(BriskoTool::FloatEqual(1.0f, 1.0f + 1e-7f));
    EXPECT_FALSE(BriskoTool::FloatEqual(1.0f, 1.1f, 0.1f));  // strictly below
}

// The span is held between two clock readings, so no tolerance has to be chosen. The comparisons
// allow equality because the clock may not advance between the calls.
TEST(BriskoToolTime, SpanIsLocalWallTimeSince1970) {
    const auto before = System::DateTime::Now().Ticks() - System::DateTime::UnixEpochTicks;
    const auto span = BriskoTool::GetCurrentTimeSpan().Ticks();
    const auto after = System::DateTime::Now().Ticks() - System::DateTime::UnixEpochTicks;
    EXPECT_LE(before, span);
    EXPECT_LE(span, after);
}

// Adds nothing to its base; it only gives the file tests a group name of their own.
class BriskoToolFiles : public EngineFixture {};

// The ignored word need not be the whole folder name and applies at each depth: "Temp" also drops
// TempData and sub/Temp2.
TEST_F(BriskoToolFiles, FilesDeeplySkipsIgnoredFoldersByName) {
    for (auto f : {"a.txt", "Temp/t.txt", "TempData/d.txt", "sub/b.txt", "sub/Temp2/x.txt", "sub/deep/c.txt", "z.txt"})
        Write(std::string("tree/") + f, "x");
    std::vector<std::string> files;
    BriskoTool::GetFilesDeeply(P("tree"), files, {"Temp"});
    const std::string base = P("tree");
    // Compared without sorting, so the order is part of the contract: a folder's own files come
    // first, then its subfolders. That is why z.txt stands before sub/b.txt.
    EXPECT_EQ(files, (std::vector<std::string>{base + "/a.txt", base + "/z.txt", base + "/sub/b.txt",
                                               base + "/sub/deep/c.txt"}));
    files.clear();
    // A missing root raises an exception, so callers can tell it from an empty folder.
    EXPECT_THROW(BriskoTool::GetFilesDeeply(P("missing"), files, {}), System::IO::DirectoryNotFoundException);
}

TEST_F(BriskoToolFiles, PatternSearchAndDepthFirstFind) {
    for (auto f : {"a/x.png", "a/b/target.png", "a/b/y.txt", "a/c/target.txt", "target/none.png", "top.png"})
        Write(std::string("t/") + f, "x");
    std::vector<std::string> files;
    // The pattern is matched against file names, not folders: target/none.png is found for its
    // extension, while target.txt is left out.
    BriskoTool::GetFilesDeeplyWithExt(P("t"), files, "*.png");
    // Sorted before comparing, so this check does not depend on the order in which the search
    // visits folders.
    std::sort(files.begin(), files.end());
    EXPECT_EQ(files, (std::vector<std::string>{P("t") + "/a/b/target.png", P("t") + "/a/x.png",
                                               P("t") + "/target/none.png", P("t") + "/top.png"}));
    // "a/b" comes before "a/c" and before the folder named like the file.
    EXPECT_EQ(BriskoTool::FindFileFromFolder(P("t"), "target"), P("t") + "/a/b/target.png");
    // The name is given without its extension. No subfolder holds a match here, so the result is
    // the file lying directly in the root.
    EXPECT_EQ(BriskoTool::FindFileFromFolder(P("t"), "top"), P("t") + "/top.png");
    EXPECT_EQ(BriskoTool::FindFileFromFolder(P("t"), "nothing"), std::nullopt);
    Write("Assets/in/k.bytes", "x");
    // A hit below an Assets folder comes back relative to the project, unlike the full paths
    // above.
    EXPECT_EQ(BriskoTool::FindFileFromFolder(P("Assets"), "k"), "Assets/in/k.bytes");
    EXPECT_TRUE(BriskoTool::IsFolder(P("t/a")));
    EXPECT_FALSE(BriskoTool::IsFolder(P("t/top.png")));
}

TEST_F(BriskoToolFiles, CopyDeleteAndRefusals) {
    Write("src/a.txt", "A");
    Write("src/sub/b.txt", "B");
    Write("dst/a.txt", "old");
    // Without recursion the top-level files are still copied over existing ones, but subfolders
    // are not even created.
    BriskoTool::CopyDirectory(P("src"), P("dst"), false);
    EXPECT_EQ(Read(P("dst/a.txt")), "A");
    EXPECT_FALSE(fs::exists(P("dst/sub")));
    BriskoTool::CopyDirectory(P("src"), P("dst"), true);
    EXPECT_EQ(Read(P("dst/sub/b.txt")), "B");

    try {
        // The path is normalised before it is reported: "nope/../nope" appears in the message as
        // plain "nope".
        BriskoTool::CopyDirectory(P("nope/../nope"), P("x"), true);
        // FAIL records the failure and returns from the test. It does not throw, so the handler
        // below cannot swallow it.
        FAIL();
    } catch (const System::IO::DirectoryNotFoundException& e) {
        EXPECT_EQ(e.Message(), "Source directory not found: " + P("nope"));
    }
    // A copy into its own subtree would keep meeting the files it had just written. It is refused
    // before the target is created, which the check for src/sub/copy confirms.
    EXPECT_THROW(BriskoTool::CopyDirectory(P("src"), P("src/sub/copy"), true), System::IO::IOException);
    // Copying a folder onto itself is refused even when subfolders are left out.
    EXPECT_THROW(BriskoTool::CopyDirectory(P("src"), P("src"), false), System::IO::IOException);
    EXPECT_FALSE(fs::exists(P("src/sub/copy")));
    // Through the link the source path looks unrelated to src/in. The overlap shows only once
    // links are resolved, so comparing the path texts would not be enough.
    fs::create_directory_symlink(P("src"), P("alias"));
    EXPECT_THROW(BriskoTool::CopyDirectory(P("alias"), P("src/in"), true), System::IO::IOException);
    BriskoTool::CopyDirectory(P("src"), P("src2"), true);  // a sibling whose name begins alike is fine
    EXPECT_EQ(Read(P("src2/sub/b.txt")), "B");

    BriskoTool::DeleteFile(P("dst/a.txt"));
    BriskoTool::DeleteFile(P("dst/a.txt"));  // gone already: nothing
    EXPECT_FALSE(fs::exists(P("dst/a.txt")));
    // The folder still holds sub/b.txt, so the deletion has to take the whole tree. The second
    // call finds nothing and must not raise.
    BriskoTool::DeleteDirectory(P("dst"));
    BriskoTool::DeleteDirectory(P("dst"));
    EXPECT_FALSE(fs::exists(P("dst")));
}

namespace {
// An archive written by hand, so that hostile names and links can be put in it.
struct RawEntry {
    // Written to the archive as it stands, including "..", backslashes or a leading slash.
    std::string name;
    std::string content;
    // Marks the entry as a symbolic link, in which case content holds the path it points to.
    bool link = false;
};
// Returns void because the ASSERT macros need it. A failed one leaves only this helper, and the
// calling test goes on.
void MakeArchive(const std::string& path, const std::vector<RawEntry>& entries) {
    int err = 0;
    // Truncating makes the archive start empty even when a file of that name exists.
    zip_t* z = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
    ASSERT_NE(z, nullptr);
    for (const auto& e : entries) {
        // The final 0 tells libzip not to free the buffer. The bytes are borrowed and read as late
        // as zip_close, so the entries must stay alive until then.
        zip_source_t* s = zip_source_buffer(z, e.content.data(), e.content.size(), 0);
        const zip_int64_t i = zip_file_add(z, e.name.c_str(), s, ZIP_FL_ENC_UTF_8);
        ASSERT_GE(i, 0) << e.name;
        // Unix systems keep the file mode in the upper 16 bits of the external attributes, hence
        // the shift. Without the link type set there, the entry would be an ordinary file.
        if (e.link)
            zip_file_set_external_attributes(z, static_cast<zip_uint64_t>(i), 0, ZIP_OPSYS_UNIX,
                                             static_cast<zip_uint32_t>(S_IFLNK | 0777) << 16);
    }
    // libzip does the actual writing on close, so errors in reading the sources or writing the
    // file show up here.
    ASSERT_EQ(zip_close(z), 0);
}
} // namespace

TEST_F(BriskoToolFiles, ZipRoundTripWithPasswordKeepsOrder) {
    Write("in/one.txt", "first");
    // The length is given because the data begins with a zero byte; built from the literal alone,
    // the string would be empty.
    Write("in/two.bin", std::string("\0\1\2", 3));
    Write("in/three.txt", std::string(200000, 'z'));
    System::Collections::Generic::Dictionary<std::string, std::string> files;
    // The key is the file on disk and the value its name inside the archive. They are added
    // neither in name order nor in the order written, so sorting by Zip would show.
    files.Add(P("in/two.bin"), "b/two.bin");
    files.Add(P("in/one.txt"), "a/one.txt");
    files.Add(P("in/three.txt"), "three.txt");
    // An existing file that is not an archive must be replaced, not opened and extended.
    Write("out.zip", "stale");
    BriskoTool::Zip(files, P("out.zip"), "s3cret");

    int err = 0;
    zip_t* z = zip_open(P("out.zip").c_str(), ZIP_RDONLY, &err);
    ASSERT_NE(z, nullptr);
    // Fatal on failure, since the lookups below need entries 0 and 1 to exist.
    ASSERT_EQ(zip_get_num_entries(z, 0), 3);
    EXPECT_STREQ(zip_get_name(z, 0, 0), "b/two.bin");
    EXPECT_STREQ(zip_get_name(z, 1, 0), "a/one.txt");
    zip_stat_t st;
    zip_stat_index(z, 0, 0, &st);
    EXPECT_EQ(st.encryption_method, ZIP_EM_AES_256);
    // Closes the archive without writing anything back, as it was opened only for reading.
    zip_discard(z);

    BriskoTool::UnZip(P("out.zip"), P("x"), "s3cret");
    EXPECT_EQ(Read(P("x/a/one.txt")), "first");
    EXPECT_EQ(Read(P("x/b/two.bin")), std::string("\0\1\2", 3));
    EXPECT_EQ(Read(P("x/three.txt")), std::string(200000, 'z'));

    // A wrong password raises the same exception type as a damaged archive, and the first entry
    // must not leave a partly written file behind.
    EXPECT_THROW(BriskoTool::UnZip(P("out.zip"), P("y"), "wrong"), System::IO::IOException);
    EXPECT_THROW(BriskoTool::UnZip(P("out.zip"), P("y"), ""), System::IO::IOException);
    EXPECT_FALSE(fs::exists(P("y/b/two.bin")));

    BriskoTool::Zip(files, P("plain.zip"), "");
    BriskoTool::UnZip(P("plain.zip"), P("p"), "");
    EXPECT_EQ(Read(P("p/a/one.txt")), "first");

    // The missing source comes after three good ones, so Zip must leave no archive even when the
    // earlier entries were fine.
    files.Add(P("in/missing.txt"), "m.txt");
    EXPECT_THROW(BriskoTool::Zip(files, P("bad.zip"), ""), System::IO::FileNotFoundException);
    EXPECT_FALSE(fs::exists(P("bad.zip")));
}

TEST_F(BriskoToolFiles, UnZipWritesNothingOutsideTheTarget) {
    // The neighbour's path begins with the same text as t/target. A check that compared only the
    // leading characters would take target2 for part of the target.
    fs::create_directories(P("t/target2"));
    MakeArchive(P("evil.zip"), {
        {"../evil.txt", "x"},
        {"../target2/sibling.txt", "x"},
        {"a/../../up.txt", "x"},
        {"..\\back.txt", "x"},
        {P("abs.txt"), "x"},
        {"link", P("t"), true},
        {"dir/", ""},
        {"ok/fine.txt", "fine"},
        {"a/./c.txt", "kept"},
        {"a/b/../../c.txt", "x"},
    });
    // Unwanted entries are skipped without an exception, so the good ones around them are still
    // written.
    BriskoTool::UnZip(P("evil.zip"), P("t/target"), "");
    EXPECT_EQ(Read(P("t/target/ok/fine.txt")), "fine");
    EXPECT_FALSE(fs::exists(P("t/evil.txt")));
    EXPECT_FALSE(fs::exists(P("t/target2/sibling.txt")));
    EXPECT_FALSE(fs::exists(P("up.txt")));
    EXPECT_FALSE(fs::exists(P("t/back.txt")));
    EXPECT_FALSE(fs::exists(P("abs.txt")));
    // The status of the link itself is asked for. Plain exists would follow it and report on the
    // folder it points to.
    EXPECT_FALSE(fs::exists(fs::symlink_status(P("t/target/link"))));
    // An entry for a folder alone creates nothing; folders appear only when a file needs them.
    EXPECT_FALSE(fs::exists(P("t/target/dir")));
    std::vector<std::string> all;
    BriskoTool::GetFilesDeeply(P("t"), all, {});
    EXPECT_EQ(Read(P("t/target/a/c.txt")), "kept");
    // The two files are ok/fine.txt and a/c.txt. The count also covers places without a check of
    // their own: t/up.txt, where "a/../../up.txt" would land, and t/target/c.txt, since
    // "a/b/../../c.txt" is skipped although it resolves inside the target.
    EXPECT_EQ(all.size(), 2u);  // nothing else anywhere below
}

TEST_F(BriskoToolFiles, BrokenArchivesRaise) {
    std::string text;
    // The fixed seed gives the same text on each run. Random letters compress poorly, so the
    // entry's data fills nearly the whole archive, which the damage at its middle relies on.
    std::mt19937 rng(7);
    for (int i = 0; i < 100000; ++i) text += static_cast<char>('a' + rng() % 26);
    Write("in/big.txt", text);
    System::Collections::Generic::Dictionary<std::string, std::string> files;
    files.Add(P("in/big.txt"), "big.txt");
    BriskoTool::Zip(files, P("good.zip"), "");
    const std::string good = Read(P("good.zip"));

    // A zip file keeps its directory at the end, so the first half has lost the list of entries.
    Write("truncated.zip", good.substr(0, good.size() / 2));
    // Starts with the signature of a real entry, so recognising the first bytes is not enough to
    // accept the file.
    Write("garbage.zip", "PK\3\4 this is not an archive at all");
    EXPECT_THROW(BriskoTool::UnZip(P("truncated.zip"), P("o1"), ""), System::IO::IOException);
    EXPECT_THROW(BriskoTool::UnZip(P("garbage.zip"), P("o2"), ""), System::IO::IOException);
    // A missing archive has an exception of its own, apart from the one for unreadable content.
    EXPECT_THROW(BriskoTool::UnZip(P("none.zip"), P("o3"), ""), System::IO::FileNotFoundException);

    // A flipped byte in the compressed data: the checksum catches it and nothing stays.
    std::string damaged = good;
    // The middle byte lies inside the data of big.txt, not in the headers, so the archive still
    // opens and the error appears while extracting. An exclusive-or with a non-zero value is sure
    // to change the byte.
    damaged[good.size() / 2] = static_cast<char>(damaged[good.size() / 2] ^ 0x55);
    Write("damaged.zip", damaged);
    EXPECT_THROW(BriskoTool::UnZip(P("damaged.zip"), P("o4"), ""), System::IO::IOException);
    EXPECT_FALSE(fs::exists(P("o4/big.txt")));
}

class BriskoToolEngine : public EngineFixture {};

TEST_F(BriskoToolEngine, SafeDestroyByPlayState) {
    // The reference tests false once its object has been destroyed, although the variable itself
    // is never cleared.
    auto a = Engine::GameObject::Create("a");
    BriskoTool::SafeDestroy(a);
    EXPECT_TRUE(a);  // at the end of the frame
    Engine::Player::Step();
    EXPECT_FALSE(a);
    BriskoTool::SafeDestroy(a);  // destroyed: nothing
    BriskoTool::SafeDestroy(nullptr);

    // Outside play mode there may be no later frame to finish a delayed destruction, so the object
    // has to go within the call.
    Engine::Application::SetIsPlaying(false);
    auto b = Engine::GameObject::Create("b");
    BriskoTool::SafeDestroy(b);
    EXPECT_FALSE(b);  // at once
}

TEST_F(BriskoToolEngine, ResetTransformAndLayoutHook) {
    auto go = Engine::GameObject::Create("r");
    auto rect = go->AddComponent<Engine::RectTransform>();
    // Position, scale and rotation all start away from their defaults, so a reset that forgot one
    // would be seen.
    rect->SetAnchoredPosition(Vector2(5, 6));
    rect->SetLocalScale(Vector3(2, 2, 2));
    rect->SetLocalEulerAngles(Vector3(0, 0, 45));
    BriskoTool::ResetTransform(rect);
    EXPECT_EQ(rect->anchoredPosition(), Vector2(0, 0));
    EXPECT_EQ(rect->localScale(), Vector3(1, 1, 1));
    EXPECT_EQ(rect->localEulerAngles(), Vector3(0, 0, 0));
    BriskoTool::ResetTransform(nullptr);

    std::vector<Engine::RectTransform*> rebuilt;
    // The callback writes to a local vector by reference, so it must be unsubscribed before the
    // test ends.
    auto token = Engine::LayoutRebuilder::rebuilding().Subscribe([&](Engine::RectTransform& r) { rebuilt.push_back(&r); });
    BriskoTool::ForceRebuildLayoutImmediate(rect);
    Engine::LayoutRebuilder::rebuilding().Unsubscribe(token);
    // Exactly one notice is expected, for the very transform that was passed in.
    EXPECT_EQ(rebuilt, std::vector<Engine::RectTransform*>{rect.Get()});
}

TEST_F(BriskoToolEngine, MatchRectTransformsMovesAndResizesOntoSource) {
    auto canvas = Engine::GameObject::Create("canvas");
    auto root = canvas->AddComponent<Engine::RectTransform>();
    root->SetSizeDelta(Vector2(800, 600));
    // Builds a rectangle under root. The false argument keeps local values instead of preserving
    // the world position, and position and size are set after parenting so that they count in the
    // parent's space.
    auto make = [&](const char* name, Vector2 pos, Vector2 size) {
        auto go = Engine::GameObject::Create(name);
        auto r = go->AddComponent<Engine::RectTransform>();
        r->SetParent(root, false);
        r->SetAnchoredPosition(pos);
        r->SetSizeDelta(size);
        return r;
    };
    auto source = make("source", Vector2(100, 50), Vector2(200, 80));
    auto target = make("target", Vector2(-30, 10), Vector2(40, 20));
    root->SetLocalScale(Vector3(2, 2, 1));  // the parent's space, not the world's, is used
    BriskoTool::MatchRectTransforms(source, target);
    EXPECT_EQ(target->anchoredPosition(), Vector2(100, 50));
    EXPECT_EQ(target->sizeDelta(), Vector2(200, 80));

    auto other = make("other", Vector2(0, 0), Vector2(10, 10));
    source->SetPivot(Vector2(0, 0));  // centre now lies half a size up and right of the pivot
    BriskoTool::TransferRectCenterToWorldPosition(source, other);
    // The source's pivot corner stays at (100, 50) and its size is (200, 80), so its centre is
    // (100 + 100, 50 + 40). The other rectangle takes that point with its pivot still in the
    // middle; its size plays no part.
    EXPECT_EQ(other->anchoredPosition(), Vector2(200, 90));
}

TEST_F(BriskoToolEngine, TextureCopyKeepsPixelsAndRestoresTheTarget) {
    // Format and mip chain differ from what the copy must have, which shows that neither is
    // inherited. Unequal sides would reveal swapped width and height.
    auto tex = Engine::Object::Create<Engine::Texture2D>(3, 2, Engine::TextureFormat::RGB24, true);
    // Each of the six pixels gets its own colour, so a flipped or shifted copy cannot compare
    // equal.
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x) tex->SetPixel(x, y, Engine::Color(x / 2.0f, y * 1.0f, 0.25f, 1));
    auto previous = Engine::RenderTexture::GetTemporary(8, 8);
    // An active target is set beforehand because the copy must hand it back afterwards instead of
    // leaving its own or none.
    Engine::RenderTexture::SetActive(previous);
    auto copy = BriskoTool::TextureToTexture2D(tex);
    EXPECT_EQ(copy->width(), 3);
    EXPECT_EQ(copy->height(), 2);
    EXPECT_EQ(copy->format(), Engine::TextureFormat::RGBA32);
    EXPECT_FALSE(copy->mipChain());
    EXPECT_EQ(copy->applyCount(), 1);
    EXPECT_EQ(copy->GetPixels(), tex->GetPixels());
    EXPECT_EQ(Engine::RenderTexture::active(), previous);
    EXPECT_EQ(Engine::RenderTexture::TemporaryInUse(), 1);  // only the caller's own

    // The source may also be a render texture, here the very one that is active during the call.
    auto again = BriskoTool::TextureToTexture2D(previous);
    EXPECT_EQ(again->width(), 8);
}

namespace {
class Item : public System::Object {
public:
    // The count goes only to the private field behind Count(); the public field of that name keeps
    // its -1, so the two sources stay distinguishable.
    Item(std::string label, int count) : label(std::move(label)), _count(count) {}
    std::string label;
    int count = -1;  // a field with the property's name: the property wins
    int Count() const { return _count; }
    // Supplies the first two expected log lines, Item(a) and Item(b).
    std::string ToString() const override { return "Item(" + label + ")"; }

private:
    int _count;
};
} // namespace

TEST_F(BriskoToolEngine, DebugCollectValueReadsPropertiesThenFields) {
    // C++ cannot look up members by text at run time, so each name has to be registered with its
    // member pointer first.
    DebugMembers::RegisterField("label", &Item::label);
    DebugMembers::RegisterField("count", &Item::count);
    // Registered after the field of the same name. The logged values 1 and 2, not -1, show that
    // the property is preferred.
    DebugMembers::RegisterProperty("count", &Item::Count);
    std::vector<std::shared_ptr<Item>> items{std::make_shared<Item>("a", 1), std::make_shared<Item>("b", 2)};
    LogCapture log;
    BriskoTool::DebugCollectValue(items, "");
    BriskoTool::DebugCollectValue(items, "count");
    BriskoTool::DebugCollectValue(items, "label");
    // An unknown name logs a single line for index 0 and not one per item, so the dump stops at
    // the first failure.
    BriskoTool::DebugCollectValue(items, "missing");
    EXPECT_EQ(log.Lines(), (std::vector<std::string>{
                               "index = 0, 文本: Item(a)", "index = 1, 文本: Item(b)",
                               "index = 0, 文本: 1", "index = 1, 文本: 2",
                               "index = 0, 文本: a", "index = 1, 文本: b",
                               "index=0 找不到字段或属性: missing"}));
    // Registrations outlive the test, so they are removed here. The check above is non-fatal, so
    // this line is reached even when it fails.
    DebugMembers::Reset();
}
