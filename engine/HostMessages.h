#pragma once
// Messages from the host application to scene objects by name: the host names an object,
// a method and at most one argument. A component class says which methods the host may
// reach by registering a handler for each; a method name only ever selects one of those
// handlers, so the host cannot call anything else. Main thread only, as the engine
// delivers host messages.

#include <functional>
#include <string>
#include <string_view>
#include <typeindex>
#include <typeinfo>

#include "engine/Component.h"

namespace Engine {

class HostMessages {
public:
    HostMessages() = delete;

    // What a handler takes: nothing, the text as sent, or a 32-bit integer parsed strictly
    // from it (an optional '-' and decimal digits, nothing else, in range).
    enum class ArgumentKind { None, Text, Number };

    // Registers `method` for components of class T (and of classes derived from it). A
    // second registration of the same class and method replaces the first.
    template <class T>
    static void Register(std::string method, void (T::*handler)()) {
        Add(typeid(T), &Cast<T>, std::move(method), ArgumentKind::None,
            [handler](Component& c, const std::string&, int) { (static_cast<T&>(c).*handler)(); });
    }
    template <class T>
    static void Register(std::string method, void (T::*handler)(const std::string&)) {
        Add(typeid(T), &Cast<T>, std::move(method), ArgumentKind::Text,
            [handler](Component& c, const std::string& text, int) { (static_cast<T&>(c).*handler)(text); });
    }
    template <class T>
    static void Register(std::string method, void (T::*handler)(int)) {
        Add(typeid(T), &Cast<T>, std::move(method), ArgumentKind::Number,
            [handler](Component& c, const std::string&, int number) { (static_cast<T&>(c).*handler)(number); });
    }
    // True when a registration was removed.
    template <class T>
    static bool Unregister(std::string_view method) {
        return Remove(typeid(T), method);
    }

    // Delivers the message to every component with a handler for `method` on every active
    // scene object named `objectName` (objects kept across scene loads included), in scene
    // and hierarchy order. A component whose class and a base class both registered the
    // method gets the handler of its nearest registered class, once. Returns the number of
    // handlers called. No receiver at all, or an argument that is not a number for a number
    // handler, logs a warning; the handler is then not called. A handler's exception is
    // logged and the other receivers still get the message.
    static int Send(std::string_view objectName, std::string_view method, std::string_view argument = {});

    // Drops every registration (tests).
    static void ResetForTests();

private:
    using Caster = Component* (*)(Component*);
    using Invoker = std::function<void(Component&, const std::string&, int)>;

    template <class T>
    static Component* Cast(Component* c) {
        return dynamic_cast<T*>(c) ? c : nullptr;
    }
    static void Add(const std::type_info& type, Caster cast, std::string method, ArgumentKind kind, Invoker invoke);
    static bool Remove(const std::type_info& type, std::string_view method);
};

} // namespace Engine
