// Utility::Path: separators, "file:///" addresses, and empty-folder removal on a temporary tree.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "runtime/Exception.h"
#include "utility/Path/Path.h"

using Path = ModuleRuntime::Utility::Path;
namespace fs = std::filesystem;

namespace {

TEST(UtilityPath, SeparatorsAndAddresses) {
    struct Case {
        const char *in, *remote;
    };
    const Case cases[] = {
        {"C:\\data\\a.txt", "file:///C:/data/a.txt"},
        {"/sdcard/a.txt", "file:///sdcard/a.txt"},
        {"\\\\server\\share", "file:////server/share"},  // the replacement makes one pass
        {"http://host\\dir\\a.bin", "http://host/dir/a.bin"},
        {"jar:file:///x\\y", "jar:file:///x/y"},
        {"", "file:///"},
    };
    for (const auto& c : cases) EXPECT_EQ(Path::GetRemotePath(std::string(c.in)), std::string(c.remote)) << c.in;
    // A null path stays null in both functions instead of becoming an address or raising an error.
    EXPECT_EQ(Path::GetRemotePath(std::nullopt), std::nullopt);
    EXPECT_EQ(Path::GetRegularPath(std::nullopt), std::nullopt);
    EXPECT_EQ(Path::GetRegularPath(std::string("a\\b/c\\")), std::string("a/b/c/"));
    EXPECT_EQ(Path::FormatPath("x\\y"), "x/y");
    EXPECT_EQ(Path::PathCombine("a", "b"), "a/b");
    EXPECT_EQ(Path::PathCombine("a\\b", "c"), "a/b/c");
    // An absolute second part replaces the first instead of being appended to it.
    EXPECT_EQ(Path::PathCombine("a", "/abs"), "/abs");
}

// Each test works in its own new directory. SetUp leaves root uncreated, and _base has room beside
// it for things that must survive a removal of root.
class UtilityPathTree : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp overwrites the X characters in place, so this has to be a writable array and not
        // a pointer to a literal.
        char pattern[] = "/tmp/mr-path-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        _base = pattern;
        root = _base / "root";
    }
    void TearDown() override {
        std::error_code ec;
        // The error_code overload keeps a failed cleanup from throwing out of TearDown. Links are
        // removed themselves, not their targets.
        fs::remove_all(_base, ec);
    }
    static void Touch(const fs::path& file) {
        // An ofstream does not create missing folders, so the parents have to exist first.
        fs::create_directories(file.parent_path());
        std::ofstream(file) << "x";
    }
    fs::path root;
    fs::path _base;
};

TEST_F(UtilityPathTree, AnEmptyTreeGoesWhole) {
    // a and b only become empty once their children are gone, so the removal has to work from the
    // deepest folder upwards.
    fs::create_directories(root / "a" / "b" / "c");
    fs::create_directories(root / "d");
    EXPECT_TRUE(Path::RemoveEmptyDirectory(root.string()));
    EXPECT_FALSE(fs::exists(root));
}

TEST_F(UtilityPathTree, OneFileKeepsItsAncestorsOnly) {
    Touch(root / "a" / "b" / "c" / "keep.txt");
    // e holds nothing but the empty f, so both must go although their parent a stays for the file
    // in b/c.
    fs::create_directories(root / "a" / "e" / "f");
    fs::create_directories(root / "d");
    EXPECT_FALSE(Path::RemoveEmptyDirectory(root.string()));
    EXPECT_TRUE(fs::exists(root / "a" / "b" / "c" / "keep.txt"));
    EXPECT_FALSE(fs::exists(root / "a" / "e"));
    EXPECT_FALSE(fs::exists(root / "d"));
}

TEST_F(UtilityPathTree, ALinkIsContentAndIsNeverFollowed) {
    // This empty folder is the bait: a walk that followed the link would delete it.
    fs::create_directories(_base / "outside" / "empty");
    fs::create_directories(root / "sub");
    fs::create_directory_symlink(_base / "outside", root / "sub" / "link");
    EXPECT_FALSE(Path::RemoveEmptyDirectory(root.string()));
    EXPECT_TRUE(fs::is_symlink(root / "sub" / "link"));
    EXPECT_TRUE(fs::exists(_base / "outside" / "empty"));
    // A link given as the folder itself is not followed either.
    EXPECT_FALSE(Path::RemoveEmptyDirectory((root / "sub" / "link").string()));
    EXPECT_TRUE(fs::exists(_base / "outside" / "empty"));
}

TEST_F(UtilityPathTree, MissingFolderAndEmptyName) {
    // A missing folder is reported as false without an exception, unlike the empty name below.
    EXPECT_FALSE(Path::RemoveEmptyDirectory((root / "missing").string()));
    try {
        Path::RemoveEmptyDirectory("");
        FAIL();
    } catch (const System::InvalidOperationException& e) {
        EXPECT_EQ(e.Message(), "Directory name is invalid.");
    }
}

} // namespace
