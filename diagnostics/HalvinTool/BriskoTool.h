#pragma once
// Small helpers for paths, files, zip archives, rect transforms, textures, size texts and
// reflection dumps. Stateless; main thread where engine objects are involved.
//
// Paths are texts with "/" as separator after formatting. Folder listings are taken in
// ordinal name order, so walks and searches give the same result on every machine.

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <typeindex>
#include <vector>

#include "engine/Object.h"
#include "engine/RectTransform.h"
#include "engine/RenderTexture.h"
#include "engine/Transform.h"
#include "runtime/Collections/Dictionary.h"
#include "runtime/Format.h"
#include "runtime/Object.h"
#include "runtime/TimeSpan.h"

namespace ModuleRuntime::HalvinTool {

// Named getters that DebugCollectValue reads by name, registered per type: C# reflection's
// properties and fields. Lookups match the element's own (dynamic) type only.
class DebugMembers {
public:
    using Getter = std::function<std::string(const System::Object&)>;

    template <class T, class V>
    static void RegisterProperty(std::string name, V (T::*getter)() const) {
        Add(typeid(T), std::move(name), true, [getter](const System::Object& o) {
            return System::String::Format("{0}", (dynamic_cast<const T&>(o).*getter)());
        });
    }
    template <class T, class V>
    static void RegisterField(std::string name, V T::*field) {
        Add(typeid(T), std::move(name), false, [field](const System::Object& o) {
            return System::String::Format("{0}", dynamic_cast<const T&>(o).*field);
        });
    }
    // Null when the type has no such member.
    static const Getter* Find(std::type_index type, std::string_view name, bool property);
    static void Reset();

private:
    static void Add(std::type_index type, std::string name, bool property, Getter getter);
};

namespace BriskoTool {

inline constexpr float Epsilon = 0.000001f;

// Local date and time minus 1970-01-01 00:00:00, both as wall-clock values.
System::TimeSpan GetCurrentTimeSpan();

// Nothing for a missing or destroyed object; at the end of the frame while the application
// plays, at once when it does not (editor tools).
void SafeDestroy(const Engine::Ref<Engine::Object>& obj);
void ResetTransform(const Engine::Ref<Engine::Transform>& tm);
void ForceRebuildLayoutImmediate(const Engine::Ref<Engine::RectTransform>& rect);
// A readable RGBA32 copy without mipmaps, read back through a temporary render target.
Engine::Ref<Engine::Texture2D> TextureToTexture2D(const Engine::Ref<Engine::Texture2D>& texture);
Engine::Ref<Engine::Texture2D> TextureToTexture2D(const Engine::Ref<Engine::RenderTexture>& texture);
// Moves and resizes target onto source.
void MatchRectTransforms(const Engine::Ref<Engine::RectTransform>& source, const Engine::Ref<Engine::RectTransform>& target);
// target's anchored position (x, y) = the centre of source's rectangle in the space of
// target's parent (which it must have).
void TransferRectCenterToWorldPosition(const Engine::Ref<Engine::RectTransform>& source,
                                       const Engine::Ref<Engine::RectTransform>& target);

std::string FormatPath(std::string_view absolutePath);
// The platform's join (a rooted part starts over), then FormatPath.
std::string PathCombine(std::string_view p1, std::string_view p2);
std::string PathCombine(std::string_view p1, std::string_view p2, std::string_view p3);
std::string PathCombine(std::string_view p1, std::string_view p2, std::string_view p3, std::string_view p4);
// The platform's directory part, then FormatPath: "" for a root or empty path (which have
// none) and for a bare name.
std::string GetDirectoryName(std::string_view dir);
// FormatPath, then the part from the first "Assets" on, when there is one.
std::string ToEngineRelativePath(std::string_view path);
std::string EngineRelativePathCombine(std::string_view p1, std::string_view p2);
std::string EngineRelativePathCombine(std::string_view p1, std::string_view p2, std::string_view p3);
std::string EngineRelativePathCombine(std::string_view p1, std::string_view p2, std::string_view p3, std::string_view p4);
bool IsFolder(std::string_view path);

// Every file of the tree, a folder's own files before its sub-folders'; a folder whose
// formatted path contains any of the ignore names is skipped with all below it. A missing
// folder raises DirectoryNotFoundException.
void GetFilesDeeply(std::string_view folderPath, std::vector<std::string>& files,
                    const std::vector<std::string>& arrIgnoreFolerName);
// Every file of the tree whose name matches the search pattern ("*.png", "a?.txt").
void GetFilesDeeplyWithExt(std::string_view folderPath, std::vector<std::string>& files, std::string_view ext);
// The first file whose name without extension is `fileName`, folder files first, then the
// sub-folders depth first; as ToEngineRelativePath.
std::optional<std::string> FindFileFromFolder(std::string_view folderPath, std::string_view fileName);
// A missing source raises DirectoryNotFoundException "Source directory not found: " + its
// full path; a destination equal to or inside the source raises IOException.
void CopyDirectory(std::string_view sourceDir, std::string_view destinationDir, bool recursive);
void DeleteDirectory(std::string_view path);
void DeleteFile(std::string_view path);

// Extracts into the target folder (created when missing), with the password when it is not
// empty. Folder entries, nameless, absolute and climbing ("..") names and links are
// skipped, as is anything that would land outside the target. An unreadable archive, a
// wrong password or a damaged entry raises IOException; the file being written is removed.
void UnZip(std::string_view zipFilePath, std::string_view targetFolderPath, std::string_view password);
// A new archive at zipFilePath (an old file there is deleted) holding, in the dictionary's
// order, file on disk (key) as entry name (value); AES-256 with a non-empty password.
void Zip(const System::Collections::Generic::Dictionary<std::string, std::string>& sourceFile,
         std::string_view zipFilePath, std::string_view password);

bool FloatEqual(float a, float b, float epsilon = Epsilon);
// originalValue is not 0 and holds every bit of targetValue.
bool BitCheck(int targetValue, int originalValue);
// "{0:F2}MB" above 1,048,575 bytes, else "{0:F2}KB"; single precision.
std::string TransferSize2SizeStr(long long size);

// One log line per element: "index = {0}, 文本: {1}" with the element, or with its member
// `fieldName` (property first, then field); "index={0} 找不到字段或属性: {1}" and stop when
// the element's type has neither.
void DebugCollectValue(const std::vector<const System::Object*>& ie, std::string_view fieldName);

namespace Detail {
inline const System::Object* AsObject(const System::Object* p) { return p; }
template <class T>
const System::Object* AsObject(const std::shared_ptr<T>& p) { return p.get(); }
template <class T>
const System::Object* AsObject(const Engine::Ref<T>& r) { return r.Get(); }
template <class T>
const System::Object* AsObject(T* p) { return p; }
} // namespace Detail

template <class Range>
void DebugCollectValue(const Range& ie, std::string_view fieldName) {
    std::vector<const System::Object*> items;
    for (const auto& e : ie) items.push_back(Detail::AsObject(e));
    DebugCollectValue(items, fieldName);
}

} // namespace BriskoTool

namespace PlatformDataHelper {
// The application's data path followed by "->".
std::string EditorPreKey();
} // namespace PlatformDataHelper

} // namespace ModuleRuntime::HalvinTool
