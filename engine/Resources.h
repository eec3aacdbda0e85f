#pragma once
// The application's built-in resources, loaded by path from dataPath/Resources:
//   text and byte assets   "<path>.txt", ".json", ".bytes", ".csv", ".xml", ".yaml", ".yml",
//                          ".html", ".htm", ".fnt"                          -> TextAsset
//   settings assets        "<path>.asset", a JSON object whose members set the fields of
//                          the type by name (MR_SETTINGS_FIELDS)             -> ScriptableObject
//   scene-object templates registered in code (RegisterTemplate)            -> GameObject
// A path is relative and has no extension ("Settings/RadarSettings"). A missing resource is
// null; a path that is absolute or climbs out with ".." is refused with an error line.
// Loading the same path again gives the same object while it lives.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <typeindex>
#include <vector>

#include <boost/describe/class.hpp>
#include <boost/describe/members.hpp>
#include <boost/mp11/algorithm.hpp>
#include <nlohmann/json.hpp>

#include "engine/Component.h"
#include "engine/GameObject.h"
#include "engine/Math.h"
#include "engine/Object.h"

namespace Engine {

class TextAsset : public Object {
public:
    TextAsset(std::string name, std::string bytes);
    TextAsset(const TextAsset&) = default;

    // The bytes as UTF-8 text (a leading byte-order mark left out).
    std::string text() const;
    const std::string& bytes() const noexcept { return _bytes; }

    // The Base64 signature its content location carries (signed code); empty when none.
    const std::string& signature() const noexcept { return _signature; }
    void SetSignature(std::string signature) { _signature = std::move(signature); }

protected:
    std::unique_ptr<Object> CloneObject() const override { return std::make_unique<TextAsset>(*this); }

private:
    std::string _bytes;
    std::string _signature;
};

// The serialiser's hooks, for a settings field whose stored form differs from its run-time
// form (a map kept as two arrays). ToJson calls OnBeforeSerialize on such a field before it
// writes it; FromJsonOverwrite reads the field's stored members in place, then calls
// OnAfterDeserialize. Storing must not change what the object holds, so the store hook is
// const and refreshes only its own stored snapshot (kept in mutable members).
class ISerializationCallbackReceiver {
public:
    virtual ~ISerializationCallbackReceiver() = default;
    virtual void OnBeforeSerialize() const = 0;
    virtual void OnAfterDeserialize() = 0;
};

// "AssetName.field" while the hooks of that settings field run; empty otherwise. Lets a hook
// name the field in what it reports.
const std::string& CurrentSerializedField() noexcept;

// Base of settings assets: plain fields set from JSON by name.
class ScriptableObject : public Object {
public:
    template <class T>
    static Ref<T> CreateInstance() {
        static_assert(std::is_base_of_v<ScriptableObject, T>);
        return Object::Create<T>();
    }

    // Sets each listed field whose name is a member of `json`; other members are ignored. A
    // value of the wrong kind leaves its field as it was and is logged; so does an error of a
    // field's after-load hook, which may leave the field partly loaded.
    virtual void FromJsonOverwrite(const nlohmann::json& json) { (void)json; }
    // Every listed field, by name, each hook field after its before-store hook.
    virtual nlohmann::json ToJson() const { return nlohmann::json::object(); }

protected:
    ScriptableObject() = default;
    ScriptableObject(const ScriptableObject&) = default;
};

namespace Detail {
void ReportFieldError(const std::string& type, const char* field, const std::exception& error);

template <class T>
inline constexpr bool HasSerializationHooks = std::is_base_of_v<ISerializationCallbackReceiver, T>;

// Names the field for CurrentSerializedField() while it lives.
class SerializedFieldScope {
public:
    SerializedFieldScope(const std::string& asset, const char* field);
    ~SerializedFieldScope();
    SerializedFieldScope(const SerializedFieldScope&) = delete;
    SerializedFieldScope& operator=(const SerializedFieldScope&) = delete;

private:
    std::string _previous;
};

template <class T>
void ReadFields(T& object, const nlohmann::json& json) {
    if (!json.is_object()) return;
    using Members = boost::describe::describe_members<T, boost::describe::mod_public>;
    boost::mp11::mp_for_each<Members>([&](auto member) {
        auto it = json.find(member.name);
        if (it == json.end()) return;
        using Field = std::remove_cvref_t<decltype(object.*member.pointer)>;
        try {
            if constexpr (HasSerializationHooks<Field>) {
                // In place: the field's own reader sets its stored members, all or none.
                SerializedFieldScope scope(object.name(), member.name);
                it->get_to(object.*member.pointer);
                (object.*member.pointer).OnAfterDeserialize();
            } else {
                auto value = it->template get<Field>();
                object.*member.pointer = std::move(value);
            }
        } catch (const std::exception& e) {
            ReportFieldError(object.name(), member.name, e);
        }
    });
}

template <class T>
nlohmann::json WriteFields(const T& object) {
    nlohmann::json json = nlohmann::json::object();
    using Members = boost::describe::describe_members<T, boost::describe::mod_public>;
    boost::mp11::mp_for_each<Members>([&](auto member) {
        using Field = std::remove_cvref_t<decltype(object.*member.pointer)>;
        if constexpr (HasSerializationHooks<Field>) {
            SerializedFieldScope scope(object.name(), member.name);
            (object.*member.pointer).OnBeforeSerialize();
        }
        json[member.name] = object.*member.pointer;
    });
    return json;
}
} // namespace Detail

// Inside a settings class, after its public fields:
//   struct RadarSettings : Engine::ScriptableObject {
//       std::string testPublishableKey; bool useTestKey = false;
//       MR_SETTINGS_FIELDS(RadarSettings, testPublishableKey, useTestKey)
//   };
#define MR_SETTINGS_FIELDS(Type, ...)                                                             \
public:                                                                                           \
    Type() = default;                                                                             \
    Type(const Type&) = default;                                                                  \
    void FromJsonOverwrite(const nlohmann::json& json) override { ::Engine::Detail::ReadFields(*this, json); } \
    nlohmann::json ToJson() const override { return ::Engine::Detail::WriteFields(*this); }       \
                                                                                                  \
protected:                                                                                        \
    std::unique_ptr<::Engine::Object> CloneObject() const override { return std::make_unique<Type>(*this); } \
                                                                                                  \
public:                                                                                           \
    BOOST_DESCRIBE_CLASS(Type, (), (__VA_ARGS__), (), ())

// The engine's JSON forms of its value types, for settings fields.
void to_json(nlohmann::json& json, const Vector2& v);
void from_json(const nlohmann::json& json, Vector2& v);
void to_json(nlohmann::json& json, const Vector3& v);
void from_json(const nlohmann::json& json, Vector3& v);
void to_json(nlohmann::json& json, const Vector4& v);
void from_json(const nlohmann::json& json, Vector4& v);
void to_json(nlohmann::json& json, const Color& c);
void from_json(const nlohmann::json& json, Color& c);
void to_json(nlohmann::json& json, const Rect& r);
void from_json(const nlohmann::json& json, Rect& r);

class Resources {
public:
    using TemplateBuilder = std::function<Ref<GameObject>()>;

    template <class T>
    static Ref<T> Load(std::string_view path) {
        if constexpr (std::is_same_v<T, TextAsset>) {
            return LoadText(path);
        } else if constexpr (std::is_base_of_v<ScriptableObject, T>) {
            return LoadSettings(path, std::type_index(typeid(T)),
                                [] { return Ref<ScriptableObject>(Object::Create<T>()); })
                .template As<T>();
        } else if constexpr (std::is_same_v<T, GameObject>) {
            return LoadTemplate(path);
        } else if constexpr (std::is_base_of_v<Component, T>) {
            auto root = LoadTemplate(path);
            return root ? root->template GetComponent<T>() : Ref<T>();
        } else {
            static_assert(std::is_same_v<T, TextAsset>, "Resources load text assets, settings assets and templates");
        }
    }

    // The builder runs at the first Load of the path (and again once its template was
    // destroyed); it should build with GameObject::CreateAsset. Registering a path again
    // replaces its builder.
    static bool RegisterTemplate(std::string_view path, TemplateBuilder builder);

    // dataPath/Resources.
    static std::string ResourcesPath();

    // Forgets loaded resources and registered templates.
    static void Reset();

private:
    using SettingsFactory = Ref<ScriptableObject> (*)();
    static Ref<TextAsset> LoadText(std::string_view path);
    static Ref<ScriptableObject> LoadSettings(std::string_view path, std::type_index type, SettingsFactory factory);
    static Ref<GameObject> LoadTemplate(std::string_view path);
};

} // namespace Engine
