#include "engine/Java.h"

#include <cmath>
#include <limits>

namespace Engine::Java {

namespace {
std::mutex& BackendMutex() {
    static std::mutex m;
    return m;
}
std::shared_ptr<IJavaBackend>& BackendSlot() {
    static std::shared_ptr<IJavaBackend> slot;
    return slot;
}
} // namespace

std::shared_ptr<IJavaBackend> SetBackend(std::shared_ptr<IJavaBackend> backend) {
    std::lock_guard lock(BackendMutex());
    return std::exchange(BackendSlot(), std::move(backend));
}

std::shared_ptr<IJavaBackend> Backend() {
    std::shared_ptr<IJavaBackend> backend;
    {
        std::lock_guard lock(BackendMutex());
        backend = BackendSlot();
    }
    if (!backend) throw JavaException("The Java bridge is not available on this platform.");
    return backend;
}

std::shared_ptr<JavaObject> JavaObject::Adopt(std::shared_ptr<IJavaBackend> backend, Handle handle) {
    if (handle == 0) return nullptr;
    if (!backend) throw JavaException("No Java bridge holds this reference.");
    return std::shared_ptr<JavaObject>(new JavaObject(std::move(backend), handle));
}

JavaObject::~JavaObject() {
    try {
        _backend->Release(_handle);
    } catch (...) {
        // A release must not throw out of a destructor; the reference is gone either way.
    }
}

JavaClass::JavaClass(const std::string& className) {
    auto backend = Java::Backend();
    _class = JavaObject::Adopt(backend, backend->FindClass(className));
    if (!_class) throw JavaException("java.lang.ClassNotFoundException: " + className);
}

std::shared_ptr<IJavaBackend> JavaClass::Backend(const std::shared_ptr<JavaObject>& object) { return object->_backend; }

std::shared_ptr<JavaObject> CurrentActivity() {
    auto backend = Backend();
    return JavaObject::Adopt(backend, backend->CurrentActivity());
}

namespace Detail {

BackendValue ToBackend(const JavaValue& value) {
    return std::visit(
        [](const auto& v) -> BackendValue {
            using V = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<V, std::shared_ptr<JavaObject>>) {
                if (!v) return std::monostate{};
                return v->GetRawObject();
            } else if constexpr (std::is_same_v<V, std::shared_ptr<JavaProxy>>) {
                if (!v) return std::monostate{};
                return v;
            } else {
                return v;
            }
        },
        value);
}

JavaValue FromBackend(const std::shared_ptr<IJavaBackend>& backend, BackendValue value) {
    return std::visit(
        [&](auto&& v) -> JavaValue {
            using V = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<V, Handle>) {
                if (v == 0) return std::monostate{};
                return JavaObject::Adopt(backend, v);
            } else {
                return std::move(v);
            }
        },
        std::move(value));
}

namespace {
[[noreturn]] void Mismatch(std::string_view what, const char* expected) {
    throw JavaException("java.lang.ClassCastException: " + std::string(what) + " did not give " + expected);
}
} // namespace

template <>
bool Convert<bool>(JavaValue value, std::string_view what) {
    if (auto* b = std::get_if<bool>(&value)) return *b;
    Mismatch(what, "a boolean");
}
template <>
std::int32_t Convert<std::int32_t>(JavaValue value, std::string_view what) {
    if (auto* i = std::get_if<std::int32_t>(&value)) return *i;
    Mismatch(what, "an int");
}
template <>
std::int64_t Convert<std::int64_t>(JavaValue value, std::string_view what) {
    if (auto* l = std::get_if<std::int64_t>(&value)) return *l;
    if (auto* i = std::get_if<std::int32_t>(&value)) return *i;
    Mismatch(what, "a long");
}
template <>
double Convert<double>(JavaValue value, std::string_view what) {
    if (auto* d = std::get_if<double>(&value)) return *d;
    Mismatch(what, "a double");
}
// A Java string may be null: std::optional tells it apart, std::string reads it as empty.
template <>
std::optional<std::string> Convert<std::optional<std::string>>(JavaValue value, std::string_view what) {
    if (std::holds_alternative<std::monostate>(value)) return std::nullopt;
    if (auto* s = std::get_if<std::string>(&value)) return std::move(*s);
    Mismatch(what, "a string");
}
template <>
std::string Convert<std::string>(JavaValue value, std::string_view what) {
    return Convert<std::optional<std::string>>(std::move(value), what).value_or(std::string());
}
template <>
std::shared_ptr<JavaObject> Convert<std::shared_ptr<JavaObject>>(JavaValue value, std::string_view what) {
    if (std::holds_alternative<std::monostate>(value)) return nullptr;
    if (auto* o = std::get_if<std::shared_ptr<JavaObject>>(&value)) return std::move(*o);
    Mismatch(what, "an object");
}
template <>
JavaValue Convert<JavaValue>(JavaValue value, std::string_view) {
    return value;
}

} // namespace Detail
} // namespace Engine::Java
