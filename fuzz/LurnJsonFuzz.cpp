// libFuzzer target: FromJson over outside text into a record, a JSON tree and a holder of
// polymorphic members. Every input must read or raise one of the system's exceptions.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include <boost/describe/class.hpp>

#include "launcher/LurnBuilder/Records.h"
#include "launcher/LurnJson/JsonParser.h"
#include "runtime/Type.h"

namespace LurnFuzz {
class Animal : public System::Object {
public:
    std::optional<std::string> name;
    BOOST_DESCRIBE_CLASS(Animal, (), (name), (), ())
};
class Dog : public Animal {
public:
    int legs = 0;
    System::Collections::Generic::List<std::shared_ptr<Animal>> friends;
    BOOST_DESCRIBE_CLASS(Dog, (Animal), (legs, friends), (), ())
};
class Holder : public System::Object {
public:
    std::shared_ptr<Animal> pet;
    std::shared_ptr<System::Object> any;
    System::Collections::Generic::Dictionary<std::string, double> scores;
    BOOST_DESCRIBE_CLASS(Holder, (), (pet, any, scores), (), ())
};
} // namespace LurnFuzz

MR_REGISTER_TYPE(LurnFuzz::Animal)
MR_REGISTER_TYPE(LurnFuzz::Dog, LurnFuzz::Animal)
MR_REGISTER_TYPE(LurnFuzz::Holder)
LURN_JSON_TYPE(LurnFuzz::Dog)

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string text(reinterpret_cast<const char*>(data), size);
    LurnJson::JsonParser parser;
    try {
        (void)parser.ParseJson<FrameworkRoot::Plugins::LurnBuilder::Runtime::AppInfo>(text);
    } catch (const System::Exception&) {
    }
    try {
        auto tree = parser.ParseJson<LurnJson::JsonValue>(text);
        // What was read writes and reads back.
        (void)parser.ParseJson<LurnJson::JsonValue>(parser.ToJson(tree));
    } catch (const System::Exception&) {
    }
    try {
        auto holder = parser.ParseJson<LurnFuzz::Holder>(text);
        if (holder) (void)parser.ToJson(*holder);
    } catch (const System::Exception&) {
    }
    return 0;
}
