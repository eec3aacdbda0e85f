/*
 * Checks the runtime type registry: names, kinds, factories, assignability, lookups by full name
 * and the list of assemblies. The registrations at namespace scope fill it, and the tests read it
 * back through TypeOf, Type::GetType and Assembly::Find. The registry is shared by the whole
 * process, and TestAsmA.Extra joins it when a test first opens that library. A test that needs the
 * library therefore opens it itself, and none may assume that it is still absent.
 */
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <thread>

#include "assemblies/TestAsmA.h"
#include "runtime/Exception.h"
#include "runtime/Type.h"

using namespace System;

// A module-like family: two interfaces over one root, reached by two roads.
namespace Demo::Framework {
// Inheritance from IEntity is virtual on both roads, so a TimeManager holds one IEntity though
// Entity and IModule each bring it in. Without that, converting a TimeManager to IEntity would be
// ambiguous.
class IEntity {
public:
    virtual ~IEntity() = default;
};
class IModule : public virtual IEntity {};
class Entity : public virtual Object, public virtual IEntity {};
// Leaves Priority pure, which gives the tests a class that is abstract without being an interface.
class ModuleBase : public Entity, public virtual IModule {
public:
    virtual int Priority() const = 0;
};
class TimeManager : public ModuleBase {
public:
    int Priority() const override { return 1; }
};
// Registered without listing its bases.
class Quiet : public ModuleBase {
public:
    int Priority() const override { return 2; }
};
// Has no registration below. TypeOf still names it, but it has no assembly, no factory and no
// entry for lookups by name.
class Unregistered : public Object {};
// Only Box<int> is registered. Box<TestAsmA::Widget> is used without registration, so its name,
// argument included, has to come from the C++ type.
template <class T>
class Box : public Object {};
class Twice : public Object {};
} // namespace Demo::Framework

namespace Hidden {
// Registered under a name that shares nothing with its C++ namespace, so "Hidden.Renamed" must
// find nothing.
class Renamed : public Object {};
} // namespace Hidden

using namespace Demo::Framework;

// The types after the first are the direct bases, in the order BaseTypes returns them: ModuleBase
// gives Entity, then IModule. Indirect bases need no mention: TimeManager lists ModuleBase alone
// and is still assignable to IEntity.
MR_REGISTER_INTERFACE(Demo::Framework::IEntity)
MR_REGISTER_INTERFACE(Demo::Framework::IModule, Demo::Framework::IEntity)
MR_REGISTER_TYPE(Demo::Framework::Entity, System::Object, Demo::Framework::IEntity)
MR_REGISTER_TYPE(Demo::Framework::ModuleBase, Demo::Framework::Entity, Demo::Framework::IModule)
MR_REGISTER_TYPE(Demo::Framework::TimeManager, Demo::Framework::ModuleBase)
MR_REGISTER_TYPE(Demo::Framework::Quiet)
MR_REGISTER_TYPE(Demo::Framework::Box<int>)
MR_REGISTER_TYPE_AS(Hidden::Renamed, "ModuleRuntime.Renamed.Thing")
// A registrar seen twice in one assembly (as from a header) registers once.
MR_REGISTER_TYPE(Demo::Framework::Twice)
MR_REGISTER_TYPE(Demo::Framework::Twice)

namespace {

// TestAsmA.Extra, opened once per process; its registrars run inside dlopen.
void* LoadExtra() {
    // Keeps the result of the single attempt. A null from a failed dlopen is kept too, since
    // call_once counts the lambda as done once it returns.
    static void* handle = nullptr;
    static std::once_flag once;
    // Concurrent first callers wait here until dlopen, and with it the registrars, has finished.
    // RTLD_LOCAL keeps the library's symbols from resolving references in libraries opened later,
    // so the tests reach its types through the registry.
    std::call_once(once, [] { handle = dlopen(MR_TEST_ASM_EXTRA, RTLD_NOW | RTLD_LOCAL); });
    return handle;
}

// Keeps the order of GetAssemblies, which the load order tests compare by position.
std::vector<std::string> AssemblyNames() {
    std::vector<std::string> names;
    for (const auto* assembly : Assembly::GetAssemblies()) names.push_back(assembly->Name());
    return names;
}

// Gives the index of the first match, or -1 when the name is absent: "TestAsmA" in {"runtime",
// "TestAsmA"} gives 1.
std::ptrdiff_t Position(const std::vector<std::string>& names, const std::string& name) {
    auto it = std::find(names.begin(), names.end(), name);
    return it == names.end() ? -1 : it - names.begin();
}

} // namespace

TEST(Type, NamesOfRegisteredAndUnregisteredTypes) {
    struct Case {
        const Type& type;
        const char* fullName;
        const char* name;
        const char* ns;
    };
    // The split into namespace and name must ignore dots inside template arguments:
    // "Demo.Framework.Box<TestAsmA.Widget>" divides before "Box", not before "Widget". A name
    // without a dot, such as "int", has an empty namespace.
    const Case cases[] = {
        {TypeOf<TimeManager>(), "Demo.Framework.TimeManager", "TimeManager", "Demo.Framework"},
        {TypeOf<Unregistered>(), "Demo.Framework.Unregistered", "Unregistered", "Demo.Framework"},
        {TypeOf<Box<int>>(), "Demo.Framework.Box<int>", "Box<int>", "Demo.Framework"},
        {TypeOf<Box<TestAsmA::Widget>>(), "Demo.Framework.Box<TestAsmA.Widget>", "Box<TestAsmA.Widget>",
         "Demo.Framework"},
        {TypeOf<Hidden::Renamed>(), "ModuleRuntime.Renamed.Thing", "Thing", "ModuleRuntime.Renamed"},
        {TypeOf<Object>(), "System.Object", "Object", "System"},
        {TypeOf<KeyNotFoundException>(), "System.Collections.Generic.KeyNotFoundException",
         "KeyNotFoundException", "System.Collections.Generic"},
        {TypeOf<int>(), "int", "int", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fullName);
        EXPECT_EQ(c.type.FullName(), c.fullName);
        EXPECT_EQ(c.type.Name(), c.name);
        EXPECT_EQ(c.type.Namespace(), c.ns);
        EXPECT_EQ(c.type.ToString(), c.fullName);
    }
}

// A C++ type has one Type object, so comparing addresses is enough to compare types, and the road
// through typeid must end at the same object as TypeOf.
TEST(Type, OneTypeObjectPerCppTypeAndDynamicTypeOfObjects) {
    EXPECT_EQ(&TypeOf<TimeManager>(), &Type::Of(typeid(TimeManager)));
    EXPECT_FALSE(TypeOf<TimeManager>() == TypeOf<Quiet>());
    EXPECT_EQ(TypeOf<TimeManager>().TypeIndex(), std::type_index(typeid(TimeManager)));

    TimeManager module;
    // Looks at the object through its base, so GetType and ToString must report the dynamic type,
    // not Object.
    const Object& asObject = module;
    EXPECT_EQ(asObject.GetType(), TypeOf<TimeManager>());
    EXPECT_EQ(asObject.ToString(), "Demo.Framework.TimeManager");
    // Objects made in another library resolve to the same Type.
    auto circle = TypeOf<TestAsmA::Circle>().CreateInstance();
    EXPECT_EQ(circle->GetType(), TypeOf<TestAsmA::Circle>());
}

TEST(Type, KindsAndFactories) {
    struct Case {
        const Type& type;
        bool isInterface, isAbstract, isClass, hasDefaultConstructor;
    };
    // An interface counts as abstract but not as a class. NeedsArgs is a concrete class that
    // merely lacks a default constructor. Unregistered could be default-constructed in C++, yet
    // all four flags are false, since nothing was registered for it.
    const Case cases[] = {
        {TypeOf<IModule>(), true, true, false, false},
        {TypeOf<ModuleBase>(), false, true, true, false},
        {TypeOf<TimeManager>(), false, false, true, true},
        {TypeOf<TestAsmA::NeedsArgs>(), false, false, true, false},
        {TypeOf<Unregistered>(), false, false, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type.FullName());
        EXPECT_EQ(c.type.IsInterface(), c.isInterface);
        EXPECT_EQ(c.type.IsAbstract(), c.isAbstract);
        EXPECT_EQ(c.type.IsClass(), c.isClass);
        EXPECT_EQ(c.type.HasDefaultConstructor(), c.hasDefaultConstructor);
    }
}

TEST(Type, CreateInstanceMakesFreshObjectsOfTheType) {
    const Type* type = Type::GetType("Demo.Framework.TimeManager");
    ASSERT_NE(type, nullptr);
    auto a = type->CreateInstance();
    auto b = type->CreateInstance();
    ASSERT_NE(a, nullptr);
    // Each call makes a new object; a shared or cached instance would fail here.
    EXPECT_NE(a, b);
    // Object is a virtual base here: the cast must find the whole object.
    auto module = std::dynamic_pointer_cast<IModule>(a);
    ASSERT_NE(module, nullptr);
    EXPECT_EQ(std::dynamic_pointer_cast<ModuleBase>(a)->Priority(), 1);

    // Goes from a name to a working object whose class lives in another library, then calls it
    // through an interface that Object knows nothing of.
    auto circle = std::dynamic_pointer_cast<TestAsmA::IShape>(Type::GetType("TestAsmA.Circle")->CreateInstance());
    ASSERT_NE(circle, nullptr);
    EXPECT_EQ(circle->Describe(), "circle");
}

TEST(Type, CreateInstanceErrorsNameTheType) {
    // Joins the exception's type name and its message, so one comparison covers both. Catching by
    // reference keeps the dynamic type: GetType gives "NotSupportedException" although the handler
    // names Exception.
    auto message = [](const Type& type) {
        try {
            type.CreateInstance();
        } catch (const Exception& e) {
            return e.GetType().Name() + ": " + e.Message();
        }
        return std::string("no error");
    };
    // IModule is both an interface and abstract, and the interface wording must win, so that check
    // has to come before the one for abstract classes.
    EXPECT_EQ(message(TypeOf<IModule>()),
              "NotSupportedException: Cannot create an instance of the interface 'Demo.Framework.IModule'.");
    EXPECT_EQ(message(TypeOf<ModuleBase>()),
              "NotSupportedException: Cannot create an instance of the abstract class 'Demo.Framework.ModuleBase'.");
    EXPECT_EQ(message(TypeOf<TestAsmA::NeedsArgs>()),
              "InvalidOperationException: No parameterless constructor defined for type 'TestAsmA.NeedsArgs'.");
    // An unregistered type fails like one without a default constructor, because in both cases
    // there is no factory to call.
    EXPECT_EQ(message(TypeOf<Unregistered>()),
              "InvalidOperationException: No parameterless constructor defined for type 'Demo.Framework.Unregistered'.");
}

TEST(Type, IsAssignableFromFollowsClassesAndInterfaces) {
    struct Case {
        const Type& target;
        const Type& from;
        bool assignable;
    };
    // Quiet lists no bases, so the answer for it cannot rest on the registered list alone. Object
    // accepts interfaces and unregistered types as well, even though IModule does not derive from
    // Object in C++. A type accepts itself, and the relation never runs downwards from base to
    // derived.
    const Case cases[] = {
        {TypeOf<IModule>(), TypeOf<TimeManager>(), true},
        {TypeOf<IEntity>(), TypeOf<TimeManager>(), true},  // through two roads
        {TypeOf<IEntity>(), TypeOf<IModule>(), true},
        {TypeOf<Entity>(), TypeOf<TimeManager>(), true},
        {TypeOf<IModule>(), TypeOf<Quiet>(), true},  // bases not listed
        {TypeOf<Object>(), TypeOf<TimeManager>(), true},
        {TypeOf<Object>(), TypeOf<IModule>(), true},
        {TypeOf<Object>(), TypeOf<Unregistered>(), true},
        {TypeOf<Exception>(), TypeOf<KeyNotFoundException>(), true},
        {TypeOf<TimeManager>(), TypeOf<TimeManager>(), true},
        {TypeOf<TimeManager>(), TypeOf<IModule>(), false},
        {TypeOf<TimeManager>(), TypeOf<ModuleBase>(), false},
        {TypeOf<IModule>(), TypeOf<Entity>(), false},
        {TypeOf<Quiet>(), TypeOf<TimeManager>(), false},
        {TypeOf<TestAsmA::IShape>(), TypeOf<TestAsmA::Circle>(), true},
        {TypeOf<TestAsmA::IShape>(), TypeOf<TimeManager>(), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.target.FullName() + " <- " + c.from.FullName());
        EXPECT_EQ(c.target.IsAssignableFrom(c.from), c.assignable);
    }
}

// Narrower than IsAssignableFrom: the type itself and its interfaces do not count, while indirect
// base classes up to Object do.
TEST(Type, IsSubclassOfExcludesItselfAndInterfaces) {
    EXPECT_TRUE(TypeOf<TimeManager>().IsSubclassOf(TypeOf<ModuleBase>()));
    EXPECT_TRUE(TypeOf<TimeManager>().IsSubclassOf(TypeOf<Object>()));
    EXPECT_FALSE(TypeOf<TimeManager>().IsSubclassOf(TypeOf<TimeManager>()));
    EXPECT_FALSE(TypeOf<TimeManager>().IsSubclassOf(TypeOf<IModule>()));
    EXPECT_FALSE(TypeOf<ModuleBase>().IsSubclassOf(TypeOf<TimeManager>()));

    // Holds direct bases only, in the order they were registered; Object and IEntity are reached
    // through Entity and are not repeated.
    auto bases = TypeOf<ModuleBase>().BaseTypes();
    EXPECT_EQ(bases, (std::vector<const Type*>{&TypeOf<Entity>(), &TypeOf<IModule>()}));
}

// Lookup wants the exact registered full name. A short name, other letter case, a trailing space
// or the C++ name of a renamed type finds nothing and gives null rather than an exception.
TEST(Type, LookupByFullName) {
    EXPECT_EQ(Type::GetType("Demo.Framework.TimeManager"), &TypeOf<TimeManager>());
    EXPECT_EQ(Type::GetType("ModuleRuntime.Renamed.Thing"), &TypeOf<Hidden::Renamed>());
    EXPECT_EQ(Type::GetType("System.Object"), &TypeOf<Object>());
    EXPECT_EQ(Type::GetType("TestAsmA.Circle")->Assembly(), Assembly::Find("TestAsmA"));
    EXPECT_EQ(TypeOf<TimeManager>().Assembly(), Assembly::Find("runtime_tests"));
    // TypeOf makes a Type for it, but no assembly ever took it in.
    EXPECT_EQ(TypeOf<Unregistered>().Assembly(), nullptr);

    // Names that are not registered full names find nothing.
    for (const char* name : {"Demo.Framework.Missing", "", "TimeManager", "demo.framework.timemanager",
                             "Demo.Framework.Unregistered", "Hidden.Renamed", "Demo.Framework.TimeManager "}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(Type::GetType(name), nullptr);
    }
}

TEST(Type, AssemblyQualifiedNamesRoundTrip) {
    const Type& circle = TypeOf<TestAsmA::Circle>();
    EXPECT_EQ(circle.AssemblyQualifiedName(),
              "TestAsmA.Circle, TestAsmA, Version=0.0.0.0, Culture=neutral, PublicKeyToken=null");
    // The full form must lead back to the same Type object, and the shorter "type, assembly" form
    // works without version, culture and token.
    EXPECT_EQ(Type::GetType(circle.AssemblyQualifiedName()), &circle);
    EXPECT_EQ(Type::GetType("TestAsmA.Circle, TestAsmA"), &circle);
    // Naming an assembly limits the search to it: the type exists in TestAsmA, but there is no
    // fallback to the other assemblies.
    EXPECT_EQ(Type::GetType("TestAsmA.Circle, runtime_tests"), nullptr);
    EXPECT_EQ(Type::GetType("TestAsmA.Circle, NoSuchAssembly"), nullptr);
}

TEST(Type, DuplicateRegistrationsKeepTheFirst) {
    const auto* tests = Assembly::Find("runtime_tests");
    ASSERT_NE(tests, nullptr);
    auto types = tests->GetTypes();
    // Counts entries in the list itself, since a lookup by name would look the same with one entry
    // or two.
    EXPECT_EQ(std::count(types.begin(), types.end(), &TypeOf<Twice>()), 1);

    ASSERT_NE(LoadExtra(), nullptr) << dlerror();
    const auto* extra = Assembly::Find("TestAsmA.Extra");
    const Type* dup = extra->GetType("TestAsmA.Extra.Dup");
    ASSERT_NE(dup, nullptr);
    // DupFirst is defined inside the opened library and cannot be named here, so the test looks
    // for its identifier within the implementation's type name. The rest of that text depends on
    // name mangling and is left unchecked.
    EXPECT_NE(std::string(dup->TypeInfo().name()).find("DupFirst"), std::string::npos);
    auto extraTypes = extra->GetTypes();
    // Counts by name because the refused DupSecond would have a Type of its own under the same
    // full name.
    EXPECT_EQ(std::count_if(extraTypes.begin(), extraTypes.end(),
                            [](const Type* t) { return t->FullName() == "TestAsmA.Extra.Dup"; }),
              1);
}

TEST(Assembly, TypesInRegistrationOrder) {
    const auto* a = Assembly::Find("TestAsmA");
    ASSERT_NE(a, nullptr);
    std::vector<std::string> names;
    for (const auto* type : a->GetTypes()) names.push_back(type->FullName());
    // This is the order of the registration lines in TestAsmA's source; moving one there means
    // changing this list.
    EXPECT_EQ(names, (std::vector<std::string>{"TestAsmA.IShape", "TestAsmA.Shape", "TestAsmA.Circle",
                                               "TestAsmA.Widget", "TestAsmA.NeedsArgs"}));
    EXPECT_EQ(a->GetType("TestAsmA.Widget"), &TypeOf<TestAsmA::Widget>());
    // An assembly answers for its own types only, even when the name is registered elsewhere.
    EXPECT_EQ(a->GetType("Demo.Framework.TimeManager"), nullptr);
    EXPECT_EQ(a->FullName(), "TestAsmA, Version=0.0.0.0, Culture=neutral, PublicKeyToken=null");
    EXPECT_EQ(Assembly::Find("testasma"), nullptr);
}

TEST(Assembly, LinkedLibrariesLoadBeforeTheExecutable) {
    auto names = AssemblyNames();
    auto runtime = Position(names, "runtime"), a = Position(names, "TestAsmA"), tests = Position(names, "runtime_tests");
    // These checks must come before the comparisons: a missing name has position -1, which would
    // pass as "earlier" than any other.
    ASSERT_GE(runtime, 0);
    ASSERT_GE(a, 0);
    ASSERT_GE(tests, 0);
    // The loader runs a library's initialisers before those of whatever depends on it, so the
    // executable's own registrations come last of the three.
    EXPECT_LT(runtime, a);
    EXPECT_LT(a, tests);
}

TEST(Assembly, LibraryOpenedLaterJoinsTheEnd) {
    auto before = AssemblyNames();
    // Another test in the same process may have opened the library already. Only a first open
    // allows the exact comparison of the list before, plus one name, with the list after; the
    // check on the last name holds either way.
    bool wasLoaded = Position(before, "TestAsmA.Extra") >= 0;
    ASSERT_NE(LoadExtra(), nullptr) << dlerror();
    auto after = AssemblyNames();
    ASSERT_FALSE(after.empty());
    EXPECT_EQ(after.back(), "TestAsmA.Extra");
    if (!wasLoaded) {
        before.push_back("TestAsmA.Extra");
        EXPECT_EQ(after, before);
    }

    const Type* square = Type::GetType("TestAsmA.Extra.Square");
    ASSERT_NE(square, nullptr);
    EXPECT_EQ(square->Assembly()->Name(), "TestAsmA.Extra");
    // Square is registered without bases and lives in another library, yet it must be related to
    // the Shape and IShape types seen here.
    EXPECT_TRUE(TypeOf<TestAsmA::Shape>().IsAssignableFrom(*square));
    EXPECT_TRUE(TypeOf<TestAsmA::IShape>().IsAssignableFrom(*square));
    auto shape = std::dynamic_pointer_cast<TestAsmA::IShape>(square->CreateInstance());
    ASSERT_NE(shape, nullptr);
    EXPECT_EQ(shape->Describe(), "square");

    // A full name in two assemblies: the earlier assembly wins, each keeps its own.
    const auto* extra = Assembly::Find("TestAsmA.Extra");
    EXPECT_EQ(Type::GetType("TestAsmA.Widget"), &TypeOf<TestAsmA::Widget>());
    ASSERT_NE(extra->GetType("TestAsmA.Widget"), nullptr);
    EXPECT_NE(extra->GetType("TestAsmA.Widget"), &TypeOf<TestAsmA::Widget>());
}

TEST(Assembly, FindByNamePrefixTakesTheFirstLoaded) {
    ASSERT_NE(LoadExtra(), nullptr) << dlerror();
    const auto* a = Assembly::Find("TestAsmA");
    const auto* extra = Assembly::Find("TestAsmA.Extra");
    ASSERT_NE(extra, nullptr);
    struct Case {
        const char* className;
        const Assembly* assembly;
    };
    // The assembly's name must be a prefix of the class name, not the reverse: "Test" begins
    // "TestAsmA" but finds nothing. The comparison heeds case and needs no dot after the prefix.
    const Case cases[] = {
        {"TestAsmA.Circle", a},
        // Both prefix it; TestAsmA loaded first, even though TestAsmA.Extra is the longer match.
        {"TestAsmA.Extra.Gizmo", a},
        // "runtime" loaded before "runtime_tests" and prefixes it.
        {"runtime_tests.Anything", Assembly::Find("runtime")},
        {"Test", nullptr},
        {"testasma.Circle", nullptr},
        {"", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.className);
        EXPECT_EQ(Assembly::FindByNamePrefix(c.className), c.assembly);
    }
    // The module table's road: the chosen assembly does not hold the class.
    EXPECT_EQ(Assembly::FindByNamePrefix("TestAsmA.Extra.Gizmo")->GetType("TestAsmA.Extra.Gizmo"), nullptr);
    // Shows that the miss above comes from the choice of assembly, not from an absent
    // registration.
    EXPECT_NE(extra->GetType("TestAsmA.Extra.Gizmo"), nullptr);
}

TEST(Assembly, LoadingOnAnotherThreadWhileReading) {
    std::atomic<bool> stop{false};
    // Set by the reader once it has found Gizmo with its assembly and factory filled in; the main
    // thread waits for it before it ends the loop.
    std::atomic<const Type*> seen{nullptr};
    // Keeps walking assemblies, types and names while the loader thread adds to them, so the
    // readers' locking is exercised against registration.
    std::thread reader([&] {
        while (!stop.load()) {
            for (const auto* assembly : Assembly::GetAssemblies()) (void)assembly->GetTypes();
            if (const Type* gizmo = Type::GetType("TestAsmA.Extra.Gizmo")) {
                // Everything registration wrote must be visible with the pointer.
                if (gizmo->Assembly() && gizmo->HasDefaultConstructor()) seen = gizmo;
            }
            (void)Assembly::FindByNamePrefix("TestAsmA.Extra.Gizmo");
        }
    });
    // A plain pointer is enough: the loader writes it, and join orders that write before the read
    // below.
    void* handle = nullptr;
    std::thread loader([&] { handle = LoadExtra(); });
    loader.join();
    ASSERT_NE(handle, nullptr);
    while (!seen.load()) std::this_thread::yield();
    // Comes only after the reader has reported Gizmo, so the reader cannot be stopped before it
    // has met the new assembly.
    stop = true;
    reader.join();
    EXPECT_EQ(seen.load()->Assembly()->Name(), "TestAsmA.Extra");
}

TEST(Assembly, ClosedLibraryStaysLoaded) {
    void* handle = dlopen(MR_TEST_ASM_EXTRA, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(handle, nullptr) << dlerror();
    const Type* square = Type::GetType("TestAsmA.Extra.Square");
    ASSERT_NE(square, nullptr);
    // Gives back only the reference taken above. The next dlopen passes RTLD_NOLOAD, which loads
    // nothing and returns null unless the library is still resident, so it is a test of presence.
    dlclose(handle);
    // The registry still refers to the library's type information and factory.
    EXPECT_NE(dlopen(MR_TEST_ASM_EXTRA, RTLD_NOW | RTLD_NOLOAD), nullptr);
    // Runs the factory and a virtual method from the library's own code, which would be unmapped
    // memory had the library gone.
    auto shape = std::dynamic_pointer_cast<TestAsmA::IShape>(square->CreateInstance());
    ASSERT_NE(shape, nullptr);
    EXPECT_EQ(shape->Describe(), "square");
}
