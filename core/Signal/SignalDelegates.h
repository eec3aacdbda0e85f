/*
 * Names callback signatures through the one Event template; nothing here holds data or runs. The
 * names are aliases, not new types, so those with equal argument lists are interchangeable:
 * EventBool and EventBoolean are one type, as are EventGameObject, EventPointerEvent and
 * EventBaseEvent. Functions therefore cannot be overloaded on such a pair, and a wrong choice
 * between them compiles without complaint.
 */
#pragma once
// The callback types of signals and of the game code. Each is a delegate: two are the same
// listener when they call the same function on the same object.

#include <cstdint>
#include <string>

#include "engine/GameObject.h"
#include "engine/Input.h"
#include "engine/Math.h"
#include "engine/Object.h"
#include "engine/Transform.h"
#include "runtime/Collections/List.h"
#include "runtime/Delegate.h"
#include "runtime/Object.h"

namespace ModuleRuntime::Signal {

// Arguments keep exactly the form written in the pack: std::int32_t goes by value, const
// std::string& by reference. A listener that needs referenced text after the call must copy it. An
// empty pack gives void().
template <class... T>
using Event = System::Delegate<void(T...)>;

using EventVoid = Event<>;
using EventObject = Event<const System::Object*>;
using EventInt = Event<std::int32_t>;
using EventUInt = Event<std::uint32_t>;
using EventLong = Event<std::int64_t>;
using EventFloat = Event<float>;
using EventString = Event<const std::string&>;
using EventBoolean = Event<bool>;
using EventKeyCode = Event<Engine::KeyCode>;
using EventVector3 = Event<Engine::Vector3>;
using EventVector2 = Event<Engine::Vector2>;
using EventTransform = Event<Engine::Ref<Engine::Transform>>;
using EventGameObject = Event<Engine::Ref<Engine::GameObject>>;
using EventPointerEvent = Event<Engine::Ref<Engine::GameObject>>;
using EventBaseEvent = Event<Engine::Ref<Engine::GameObject>>;
using EventInt2 = Event<std::int32_t, std::int32_t>;
using EventInt3 = Event<std::int32_t, std::int32_t, std::int32_t>;
using EventInt4 = Event<std::int32_t, std::int32_t, std::int32_t, std::int32_t>;
using EventLong2 = Event<std::int64_t, std::int64_t>;
using EventLong3 = Event<std::int64_t, std::int64_t, std::int64_t>;
using EventFloat2 = Event<float, float>;
using EventFloat3 = Event<float, float, float>;
using EventBool = Event<bool>;
using EventBool2 = Event<bool, bool>;
using EventBool3 = Event<bool, bool, bool>;
using EventString2 = Event<const std::string&, const std::string&>;
using EventString3 = Event<const std::string&, const std::string&, const std::string&>;
using EventObject2 = Event<const System::Object*, const System::Object*>;
using EventObject3 = Event<const System::Object*, const System::Object*, const System::Object*>;
using EventObject4 =
    Event<const System::Object*, const System::Object*, const System::Object*, const System::Object*>;

// One to seven values of any types.
template <class... T>
    requires(sizeof...(T) >= 1 && sizeof...(T) <= 7)
using EventT = Event<T...>;

// The list is passed by mutable reference, so what a listener changes in it is seen by the caller
// and by listeners called later.
template <class T>
using EventListT = Event<System::Collections::Generic::List<T>&>;
// Both lists are mutable; T and U may be the same type.
template <class T, class U>
using EventListTU = Event<System::Collections::Generic::List<T>&, System::Collections::Generic::List<U>&>;
// Argument order matters when element types coincide, as the compiler cannot then detect swapped
// lists.
template <class T, class U, class V>
using EventListTUV = Event<System::Collections::Generic::List<T>&, System::Collections::Generic::List<U>&,
                           System::Collections::Generic::List<V>&>;

} // namespace ModuleRuntime::Signal
