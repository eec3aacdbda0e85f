#pragma once
// Utility::Json: the JSON facade over a replaceable helper, which starts as DefaultJsonHelper.
// The helper's InvalidOperationException passes unchanged; any other error becomes
// "Can not convert to JSON with exception '{0}'." (or "... to object ...") with it as inner.
// A helper replaced meanwhile on another thread lives to the end of the call.
// ToGenericObject adds: an empty or null text gives T's default value, a text target gets
// the text unparsed, and a JSON array text into a list goes to the helper wrapped as
// {"items":[...]} (ListWrapper).

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include <boost/describe/class.hpp>

#include "runtime/Bytes.h"
#include "runtime/Collections/List.h"
#include "runtime/Exception.h"
#include "runtime/Type.h"
#include "utility/Json/IJsonHelper.h"
#include "utility/Utility.h"

namespace ModuleRuntime {

class Utility::Json {
public:
    Json() = delete;

    using IJsonHelper = ModuleRuntime::IJsonHelper;

    // Carries a JSON array as a record with one member.
    template <class T, class TList = System::Collections::Generic::List<T>>
    struct ListWrapper {
        TList items;
        BOOST_DESCRIBE_CLASS(ListWrapper, (), (items), (), ())
    };

    // nullptr leaves the facade without a helper.
    static void SetJsonHelper(std::shared_ptr<IJsonHelper> jsonHelper);

    template <class T>
    static std::string ToJson(const T& obj) {
        auto helper = RequireHelper();
        try {
            return helper->ToJson(IJsonHelper::ObjectRef(obj));
        } catch (...) {
            RethrowFailure("Can not convert to JSON with exception '{0}'.");
        }
    }

    template <class T>
        requires std::is_default_constructible_v<T>
    static T ToObject(std::string_view json) {
        auto helper = RequireHelper();
        T result{};
        try {
            helper->ToObject(IJsonHelper::TargetRef(result), json);
        } catch (...) {
            RethrowFailure("Can not convert to object with exception '{0}'.");
        }
        return result;
    }

    // "Object type is invalid." for a null type (checked after the helper).
    static std::shared_ptr<System::Object> ToObject(const System::Type* objectType, std::string_view json);

    template <class T>
    static T ToGenericObject(System::StringRef json) {
        if (json.IsNull() || json.View().empty()) return T{};
        if constexpr (std::is_same_v<T, std::string>) {
            return std::string(json.View());
        } else {
            if constexpr (ListOf<T>::value) {
                if (IsArrayText(json.View())) {
                    std::string wrapped;
                    wrapped.reserve(json.View().size() + 10);
                    wrapped.append("{\"items\":").append(json.View()).append("}");
                    return std::move(ToObject<ListWrapper<typename ListOf<T>::Element, T>>(wrapped).items);
                }
            }
            return ToObject<T>(json.View());
        }
    }

    template <class TFirst, class TTarget, class F>
        requires std::is_invocable_r_v<TTarget, F&, TFirst>
    static TTarget ToDynamicTypedObject(std::string_view json, F&& getTypeFunc) {
        if constexpr (ListOf<TTarget>::value) {
            if (IsArrayText(json))
                throw System::InvalidOperationException("Cannot parse List into a dynamic type object");
        }
        TFirst first = ToGenericObject<TFirst>(json);
        return std::invoke(getTypeFunc, std::move(first));
    }

private:
    template <class T>
    struct ListOf : std::false_type {};
    template <class T>
    struct ListOf<System::Collections::Generic::List<T>> : std::true_type {
        using Element = T;
    };
    template <class T, class A>
    struct ListOf<std::vector<T, A>> : std::true_type {
        using Element = T;
    };

    static bool IsArrayText(std::string_view json) noexcept {
        return !json.empty() && json.front() == '[' && json.back() == ']';
    }

    static std::shared_ptr<IJsonHelper> RequireHelper();
    // Called in a catch block: passes an InvalidOperationException on, wraps anything else.
    [[noreturn]] static void RethrowFailure(const char* format);

    static inline std::mutex s_jsonHelperMutex;
    static inline std::shared_ptr<IJsonHelper> s_JsonHelper;
    static inline bool s_jsonHelperSet = false;  // false until first use or SetJsonHelper
};

} // namespace ModuleRuntime
