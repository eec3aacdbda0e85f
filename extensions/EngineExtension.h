#pragma once
// Scene-object helpers over the engine's objects: search by name, destroying children or the
// object itself, get-or-add by component type, scene membership, layers, per-axis position
// and scale changes, the ground-plane helpers and locators from name pairs.
//
// Ground plane: a 2-D point (x, y) is the 3-D point (x, 0, y); the vertical axis is y.
// A null or destroyed object raises MissingReferenceException (a NullReferenceException) at
// its first use, unless a helper says otherwise. Main thread only.

#include <iterator>
#include <memory>
#include <optional>
#include <ranges>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/ComponentType.h"
#include "engine/GameObject.h"
#include "engine/Math.h"
#include "engine/Object.h"
#include "engine/RectTransform.h"
#include "engine/Transform.h"
#include "launcher/Assets/Locators/ResourceLocator.h"
#include "runtime/Exception.h"

namespace ModuleRuntime::Extensions::EngineExtension {

// --- locators from name pairs -------------------------------------------------------------

// A lazy sequence of new locators, one per (key, value) pair of `Source`, made when the walk
// reaches the pair. Each enumeration walks the source afresh; Dispose (or the end of the
// enumerator) lets go of the walk; Reset is not supported.
template <std::ranges::input_range Source>
class ResourceLocatorSequence {
public:
    using Locator = std::shared_ptr<Assets::Locators::ResourceLocator>;

    explicit ResourceLocatorSequence(Source source) : _source(std::make_shared<Source>(std::move(source))) {}

    class Enumerator {
    public:
        bool MoveNext() {
            if (!_walk) return false;
            if (_started) ++_walk->position;
            _started = true;
            if (_walk->position == std::ranges::end(*_walk->source)) {
                Dispose();
                return false;
            }
            const auto& [key, value] = *_walk->position;
            _current = std::make_shared<Assets::Locators::ResourceLocator>(ToText(key), ToText(value));
            return true;
        }
        // The locator of the current pair; null before the first step and after the end.
        const Locator& Current() const noexcept { return _current; }
        [[noreturn]] void Reset() { throw System::NotSupportedException(); }
        void Dispose() noexcept {
            _walk.reset();
            _current.reset();
        }

    private:
        friend class ResourceLocatorSequence;
        struct Walk {
            std::shared_ptr<Source> source;
            std::ranges::iterator_t<Source> position;
            explicit Walk(std::shared_ptr<Source> s) : source(std::move(s)), position(std::ranges::begin(*source)) {}
        };
        explicit Enumerator(std::shared_ptr<Source> source) : _walk(std::make_unique<Walk>(std::move(source))) {}

        template <class K>
        static std::optional<std::string> ToText(const K& text) {
            if constexpr (requires { text.has_value(); }) {
                return text ? std::optional<std::string>(std::string(*text)) : std::nullopt;
            } else if constexpr (std::is_pointer_v<K>) {
                return text ? std::optional<std::string>(std::string(text)) : std::nullopt;
            } else {
                return std::optional<std::string>(std::string(text));
            }
        }

        std::unique_ptr<Walk> _walk;
        Locator _current;
        bool _started = false;
    };

    // For range-for and std::ranges: an input iterator over one enumeration.
    class iterator {
    public:
        using value_type = Locator;
        using difference_type = std::ptrdiff_t;
        iterator() = default;
        const Locator& operator*() const noexcept { return _enumerator->Current(); }
        iterator& operator++() {
            if (!_enumerator->MoveNext()) _enumerator.reset();
            return *this;
        }
        void operator++(int) { ++*this; }
        friend bool operator==(const iterator& it, std::default_sentinel_t) noexcept { return !it._enumerator; }

    private:
        friend class ResourceLocatorSequence;
        explicit iterator(Enumerator e) : _enumerator(std::make_shared<Enumerator>(std::move(e))) { ++*this; }
        std::shared_ptr<Enumerator> _enumerator;
    };

    Enumerator GetEnumerator() const { return Enumerator(_source); }
    iterator begin() const { return iterator(GetEnumerator()); }
    std::default_sentinel_t end() const noexcept { return {}; }

private:
    std::shared_ptr<Source> _source;  // shared with the enumerations, which may outlive the sequence
};

// `defines` is held as std::views::all holds it: an lvalue by reference (later changes are
// seen by later enumerations), an rvalue by value.
template <std::ranges::viewable_range R>
auto ToResourceLocators(R&& defines) {
    using Source = std::views::all_t<R>;
    return ResourceLocatorSequence<Source>(std::views::all(std::forward<R>(defines)));
}

// --- search and destruction -----------------------------------------------------------------

// The first transform named `name` in a pre-order walk that starts at `parent` itself,
// inactive objects included; null when none.
Engine::Ref<Engine::Transform> FindDeep(const Engine::Ref<Engine::Transform>& parent, std::string_view name);

// Deferred destroy of every child's object: the child count holds until the end of the frame.
void DestroyAllChildren(const Engine::Ref<Engine::GameObject>& obj);
void DestroyAllChildren(const Engine::Ref<Engine::Transform>& transform);
void DestroyAllChildren(const Engine::Ref<Engine::RectTransform>& rectTransform);
// Destroys the children's objects at once.
void DestroyAllChildrenImmediate(const Engine::Ref<Engine::RectTransform>& rectTransform);
void DestroyAllChildrenImmediate(const Engine::Ref<Engine::Transform>& transform);

// Deferred destroy: the object goes at the end of the frame. Null or destroyed: nothing.
template <class T>
void DestroySelf(const Engine::Ref<T>& obj) {
    if (obj == nullptr) return;
    Engine::Object::Destroy(Engine::Ref<Engine::Object>(obj));
}

// Deactivates the object now when `deActiveNow`, then destroys it `delay` seconds of scaled
// game time later, through a routine the main-thread dispatcher starts at the next frame.
// An object destroyed meanwhile leaves nothing to do.
void DestroySelfWithDelay(const Engine::Ref<Engine::GameObject>& obj, float delay, bool deActiveNow);

// The object's component of `type`, added when absent.
Engine::Ref<Engine::Component> GetOrAddComponent(const Engine::Ref<Engine::GameObject>& gameObject,
                                                 const Engine::ComponentType& type);

// True when the object belongs to a loaded scene (whatever its name); false for a template
// asset, which lives in no scene, and for a null or destroyed object.
inline bool InScene(const Engine::Ref<Engine::GameObject>& gameObject) {
    if (gameObject == nullptr) return false;
    return gameObject->scene().IsValid();
}

// The object and every descendant, inactive ones included. A layer outside 0..31 raises the
// engine's ArgumentException at the first object.
void SetLayerRecursively(const Engine::Ref<Engine::GameObject>& gameObject, int layer);

// --- ground plane ---------------------------------------------------------------------------

inline Engine::Vector2 ToVector2(Engine::Vector3 vector3) { return {vector3.x, vector3.z}; }
inline Engine::Vector3 ToVector3(Engine::Vector2 vector2) { return {vector2.x, 0.0f, vector2.y}; }
inline Engine::Vector3 ToVector3(Engine::Vector2 vector2, float y) { return {vector2.x, y, vector2.y}; }

// --- one component of the position or scale -------------------------------------------------
// Each reads the whole vector, changes one component and writes the whole vector back.

void SetPositionX(const Engine::Ref<Engine::Transform>& transform, float newValue);
void SetPositionY(const Engine::Ref<Engine::Transform>& transform, float newValue);
void SetPositionZ(const Engine::Ref<Engine::Transform>& transform, float newValue);
void AddPositionX(const Engine::Ref<Engine::Transform>& transform, float deltaValue);
void AddPositionY(const Engine::Ref<Engine::Transform>& transform, float deltaValue);
void AddPositionZ(const Engine::Ref<Engine::Transform>& transform, float deltaValue);
void SetLocalPositionX(const Engine::Ref<Engine::Transform>& transform, float newValue);
void SetLocalPositionY(const Engine::Ref<Engine::Transform>& transform, float newValue);
void SetLocalPositionZ(const Engine::Ref<Engine::Transform>& transform, float newValue);
void AddLocalPositionX(const Engine::Ref<Engine::Transform>& transform, float deltaValue);
void AddLocalPositionY(const Engine::Ref<Engine::Transform>& transform, float deltaValue);
void AddLocalPositionZ(const Engine::Ref<Engine::Transform>& transform, float deltaValue);
void SetLocalScaleX(const Engine::Ref<Engine::Transform>& transform, float newValue);
void SetLocalScaleY(const Engine::Ref<Engine::Transform>& transform, float newValue);
void SetLocalScaleZ(const Engine::Ref<Engine::Transform>& transform, float newValue);
void AddLocalScaleX(const Engine::Ref<Engine::Transform>& transform, float deltaValue);
void AddLocalScaleY(const Engine::Ref<Engine::Transform>& transform, float deltaValue);
void AddLocalScaleZ(const Engine::Ref<Engine::Transform>& transform, float deltaValue);

// Turns the transform to face the ground-plane point across the plane, world up kept. A flat
// distance of 1e-5 or less leaves the rotation as it is: normalising gives zero there, which
// would snap the rotation to identity.
void LookAt2D(const Engine::Ref<Engine::Transform>& transform, Engine::Vector2 lookAtPoint2D);

// Empty on purpose: a home for component helpers.
namespace ComponentExtensions {}

} // namespace ModuleRuntime::Extensions::EngineExtension
