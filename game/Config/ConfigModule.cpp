// The sample game's "Config" assembly: the configuration module of the module table.
#include <map>
#include <string>
#include <string_view>

#include "game/Common/SampleModule.h"
#include "runtime/Type.h"

namespace Config {

class IConfigModule : public virtual ModuleRuntime::Modules::IModule {
public:
    ~IConfigModule() override;
    // A configuration value by key; empty when the key is unknown.
    virtual std::string Get(std::string_view key) const = 0;
};

IConfigModule::~IConfigModule() = default;

class ConfigModule final : public SampleGame::SampleModule, public virtual IConfigModule {
public:
    ConfigModule() : SampleModule("ConfigModule") {}

    std::string Get(std::string_view key) const override {
        auto it = _values.find(key);
        return it == _values.end() ? std::string() : it->second;
    }

private:
    const std::map<std::string, std::string, std::less<>> _values{
        {"playerName", "Sample Player"},
        {"clientVersion", "1.0.0"},
    };
};

} // namespace Config

MR_REGISTER_INTERFACE(Config::IConfigModule, ModuleRuntime::Modules::IModule)
MR_REGISTER_TYPE(Config::ConfigModule, ModuleRuntime::Modules::ModuleBase, Config::IConfigModule)
