// A hot-update library that loads: an interface and a class that crosses into the host.
#include <string>

#include "runtime/Object.h"
#include "runtime/Type.h"

namespace HotUpdateFixture {

class IGreeter {
public:
    virtual ~IGreeter();
    virtual std::string Greet() const = 0;
};
IGreeter::~IGreeter() = default;

class Greeter : public System::Object, public virtual IGreeter {
public:
    std::string Greet() const override { return "Hello from " MR_ASSEMBLY_NAME; }
    std::string ToString() const override { return Greet(); }
};

} // namespace HotUpdateFixture

MR_REGISTER_INTERFACE(HotUpdateFixture::IGreeter)
MR_REGISTER_TYPE(HotUpdateFixture::Greeter, HotUpdateFixture::IGreeter)
