#pragma once
// The engine's bridge to Java on Android: class handles (static fields and calls), object
// handles (calls and fields by name, creation by class name; each releases its Java
// reference when it goes) and interface proxies (our objects that Java sees as an
// implementation of a named interface and calls by method name). Everything goes through
// a backend: the platform's on a device, a test's fake here. With no backend every call
// raises JavaException.
//
// Handles may be made and released on any thread; the backend must allow it.

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "runtime/Exception.h"

namespace Engine::Java {

class JavaObject;
class JavaProxy;

// A Java-side failure, or a call with no bridge.
class JavaException : public System::Exception {
public:
    explicit JavaException(std::string message) : System::Exception(std::move(message)) {}
};

// A reference the backend hands out; 0 is none.
using Handle = std::uint64_t;

// A boxed Java value as it crosses the bridge: null, boolean, int, long, double, string,
// string array, an object or one of our proxies.
using JavaValue = std::variant<std::monostate, bool, std::int32_t, std::int64_t, double, std::string,
                               std::shared_ptr<JavaObject>, std::shared_ptr<JavaProxy>, std::vector<std::string>>;

// The values a backend deals in: objects travel as handles. A handle the backend returns
// is a new reference owned by the caller.
using BackendValue = std::variant<std::monostate, bool, std::int32_t, std::int64_t, double, std::string, Handle,
                                  std::shared_ptr<JavaProxy>, std::vector<std::string>>;

class IJavaBackend {
public:
    virtual ~IJavaBackend() = default;
    virtual Handle FindClass(const std::string& className) = 0;
    virtual BackendValue GetStatic(Handle classOrObject, const std::string& field) = 0;
    // A static method of the class, or of the object's class.
    virtual BackendValue CallStatic(Handle classOrObject, const std::string& method, const std::vector<BackendValue>& args) = 0;
    virtual BackendValue Call(Handle object, const std::string& method, const std::vector<BackendValue>& args) = 0;
    virtual BackendValue GetField(Handle object, const std::string& field) = 0;
    virtual Handle New(const std::string& className, const std::vector<BackendValue>& args) = 0;
    virtual void Release(Handle handle) = 0;
    virtual Handle CurrentActivity() = 0;
};

// Installs the bridge's backend (null removes it); the previous one is returned.
std::shared_ptr<IJavaBackend> SetBackend(std::shared_ptr<IJavaBackend> backend);
// The backend in use; JavaException when there is none.
std::shared_ptr<IJavaBackend> Backend();

namespace Detail {
BackendValue ToBackend(const JavaValue& value);
JavaValue FromBackend(const std::shared_ptr<IJavaBackend>& backend, BackendValue value);

// The answer as R; JavaException when it is of another kind. A std::string reads a null
// Java string as empty, std::optional<std::string> tells it apart.
template <class R>
R Convert(JavaValue value, std::string_view what);
template <> bool Convert<bool>(JavaValue value, std::string_view what);
template <> std::int32_t Convert<std::int32_t>(JavaValue value, std::string_view what);
template <> std::int64_t Convert<std::int64_t>(JavaValue value, std::string_view what);
template <> double Convert<double>(JavaValue value, std::string_view what);
template <> std::optional<std::string> Convert<std::optional<std::string>>(JavaValue value, std::string_view what);
template <> std::string Convert<std::string>(JavaValue value, std::string_view what);
template <> std::shared_ptr<JavaObject> Convert<std::shared_ptr<JavaObject>>(JavaValue value, std::string_view what);
template <> JavaValue Convert<JavaValue>(JavaValue value, std::string_view what);

template <class A>
JavaValue Box(A&& arg) {
    using V = std::remove_cvref_t<A>;
    if constexpr (std::is_same_v<V, std::nullptr_t>) return std::monostate{};
    else if constexpr (std::is_same_v<V, bool>) return arg;
    else if constexpr (std::is_same_v<V, int> || std::is_same_v<V, std::int32_t>) return static_cast<std::int32_t>(arg);
    else if constexpr (std::is_same_v<V, long long> || std::is_same_v<V, std::int64_t>) return static_cast<std::int64_t>(arg);
    else if constexpr (std::is_floating_point_v<V>) return static_cast<double>(arg);
    else if constexpr (std::is_convertible_v<const V&, std::string_view>) return std::string(std::string_view(arg));
    else if constexpr (std::is_same_v<V, JavaValue>) return arg;
    else if constexpr (std::is_same_v<V, std::vector<std::string>>) return arg;
    else if constexpr (std::is_convertible_v<V, std::shared_ptr<JavaObject>> && !std::is_same_v<V, std::nullptr_t>)
        return std::shared_ptr<JavaObject>(std::forward<A>(arg));
    else if constexpr (std::is_convertible_v<V, std::shared_ptr<JavaProxy>>)
        return std::shared_ptr<JavaProxy>(std::forward<A>(arg));
    else static_assert(std::is_same_v<V, bool>, "no Java form for this argument");
}

template <class... A>
std::vector<BackendValue> Args(A&&... args) {
    std::vector<BackendValue> out;
    out.reserve(sizeof...(A));
    (out.push_back(ToBackend(Box(std::forward<A>(args)))), ...);
    return out;
}
} // namespace Detail

// An object reference; released through the backend that made it when the handle goes.
class JavaObject {
public:
    // Creates `className` with the arguments.
    template <class... A>
    static std::shared_ptr<JavaObject> New(const std::string& className, A&&... args) {
        auto backend = Backend();
        return Adopt(backend, backend->New(className, Detail::Args(std::forward<A>(args)...)));
    }
    // Takes over a reference the backend handed out; null for handle 0.
    static std::shared_ptr<JavaObject> Adopt(std::shared_ptr<IJavaBackend> backend, Handle handle);

    JavaObject(const JavaObject&) = delete;
    JavaObject& operator=(const JavaObject&) = delete;
    ~JavaObject();

    Handle GetRawObject() const noexcept { return _handle; }

    template <class R = void, class... A>
    R Call(const std::string& method, A&&... args) const {
        return Finish<R>(_backend->Call(_handle, method, Detail::Args(std::forward<A>(args)...)), method);
    }
    // A static method of this object's class.
    template <class R = void, class... A>
    R CallStatic(const std::string& method, A&&... args) const {
        return Finish<R>(_backend->CallStatic(_handle, method, Detail::Args(std::forward<A>(args)...)), method);
    }
    template <class R>
    R Get(const std::string& field) const {
        return Finish<R>(_backend->GetField(_handle, field), field);
    }

private:
    friend class JavaClass;
    JavaObject(std::shared_ptr<IJavaBackend> backend, Handle handle) : _backend(std::move(backend)), _handle(handle) {}

    template <class R>
    R Finish(BackendValue value, std::string_view what) const {
        auto boxed = Detail::FromBackend(_backend, std::move(value));
        if constexpr (!std::is_void_v<R>) return Detail::Convert<R>(std::move(boxed), what);
    }

    std::shared_ptr<IJavaBackend> _backend;
    Handle _handle;
};

// A class reference (released when it goes).
class JavaClass {
public:
    explicit JavaClass(const std::string& className);

    template <class R>
    R GetStatic(const std::string& field) const {
        auto backend = Backend(_class);
        return Detail::Convert<R>(Detail::FromBackend(backend, backend->GetStatic(_class->GetRawObject(), field)), field);
    }
    template <class R = void, class... A>
    R CallStatic(const std::string& method, A&&... args) const {
        return _class->CallStatic<R>(method, std::forward<A>(args)...);
    }

private:
    static std::shared_ptr<IJavaBackend> Backend(const std::shared_ptr<JavaObject>& object);
    std::shared_ptr<JavaObject> _class;
};

// Our object seen by Java as an implementation of `interfaceName`. Java calls Invoke with
// the method's name and arguments, on whatever thread it runs.
class JavaProxy {
public:
    explicit JavaProxy(std::string interfaceName) : _interfaceName(std::move(interfaceName)) {}
    virtual ~JavaProxy() = default;
    JavaProxy(const JavaProxy&) = delete;
    JavaProxy& operator=(const JavaProxy&) = delete;

    const std::string& InterfaceName() const noexcept { return _interfaceName; }
    virtual JavaValue Invoke(const std::string& method, std::vector<JavaValue> args) = 0;

private:
    std::string _interfaceName;
};

// The player's current activity.
std::shared_ptr<JavaObject> CurrentActivity();

} // namespace Engine::Java
