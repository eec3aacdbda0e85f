/*
 * Supplies the sample types that the lexer, fuzz and parser tests write and read. The description
 * macros list their members, and those lists, not the C++ access, tell the parser what exists and
 * what is public. The types cover scalars, key attributes, inheritance, cycles and callbacks.
 */
#pragma once
// Small described types for the serialiser's tests.

#include <memory>
#include <optional>
#include <string>

#include <boost/describe/class.hpp>
#include <boost/describe/enum.hpp>

#include "launcher/LurnJson/JsonParser.h"
#include "runtime/Collections/Dictionary.h"
#include "runtime/Collections/List.h"
#include "runtime/Describe.h"
#include "runtime/Enum.h"

namespace LurnTests {

// Values count from 0, so the numeric text "1" stands for Angry.
BOOST_DEFINE_ENUM_CLASS(Mood, Calm, Angry, Sleepy)

enum class Perm : int { None = 0, Read = 1, Write = 2, Exec = 4 };
// Powers of two, so values combine: Read and Exec give 5, written as "Read, Exec".
BOOST_DESCRIBE_ENUM(Perm, None, Read, Write, Exec)
MR_FLAGS_ENUM(Perm);

struct Point {
    int x = 0;
    int y = 0;
    BOOST_DESCRIBE_CLASS(Point, (), (x, y), (), ())
};

// One member for each scalar kind, all starting at their default, so a test sets just what it
// wants to see in the text.
struct Scalars {
    bool b = false;
    std::uint8_t u8 = 0;
    std::int8_t i8 = 0;
    std::int16_t i16 = 0;
    std::uint16_t u16 = 0;
    std::int32_t i32 = 0;
    std::uint32_t u32 = 0;
    std::int64_t i64 = 0;
    std::uint64_t u64 = 0;
    float f = 0;
    double d = 0;
    System::Decimal m;
    char16_t c = u'\0';
    std::optional<std::string> s;
    std::string plain;
    Mood mood = Mood::Calm;
    Perm perm = Perm::None;
    BOOST_DESCRIBE_CLASS(Scalars, (), (b, u8, i8, i16, u16, i32, u32, i64, u64, f, d, m, c, s, plain, mood, perm), (),
                         ())
};

// Both members hold defaults, yet the marker makes them appear in the text even while defaults are
// being left out.
struct CareDefaults {
    int zero = 0;
    std::optional<std::string> none;
    MR_JSON_CARE_DEFAULT_VALUE
    BOOST_DESCRIBE_CLASS(CareDefaults, (), (zero, none), (), ())
};

// Combines an ignored member, a renamed key and two properties.
class Keyed : public System::Object {
public:
    int id = 0;
    std::string secret;
    std::string label;
    // Public in C++ but described in the private list, so the parser treats it as non-public.
    int hidden = 0;

    int Title() const { return _title; }
    void SetTitle(int v) { _title = v; }
    // Registered without a setter, so a value for it in the JSON has nowhere to go.
    int ReadOnly() const { return 7; }

    MR_PROPERTIES(MR_PROPERTY(Keyed, Title), System::Reflection::Property("ReadOnly", &Keyed::ReadOnly, nullptr))
    MR_MEMBER_ATTRIBUTES(System::Reflection::JsonKey("label", "lbl"), System::Reflection::JsonIgnore("secret"))
    BOOST_DESCRIBE_CLASS(Keyed, (), (id, secret, label), (), (hidden))

private:
    int _title = 0;
};

class Animal : public System::Object {
public:
    ~Animal() override = default;
    std::optional<std::string> name;
    BOOST_DESCRIBE_CLASS(Animal, (), (name), (), ())
};

// Its own members are written before the inherited ones: legs, then name.
class Dog : public Animal {
public:
    int legs = 0;
    BOOST_DESCRIBE_CLASS(Dog, (Animal), (legs), (), ())
};

class Stone : public System::Object {
public:
    int weight = 0;
    BOOST_DESCRIBE_CLASS(Stone, (), (weight), (), ())
};

// Abstract, so the parser can describe it but not create it.
class Shape : public System::Object {
public:
    virtual double Area() const = 0;
    int sides = 0;
    BOOST_DESCRIBE_CLASS(Shape, (), (sides), (), ())
};

// A declared type with a known base beside one that says nothing, which is where the envelope is
// needed.
class Holder : public System::Object {
public:
    std::shared_ptr<Animal> pet;
    std::shared_ptr<System::Object> any;
    BOOST_DESCRIBE_CLASS(Holder, (), (pet, any), (), ())
};

class ShapeHolder : public System::Object {
public:
    std::shared_ptr<Shape> shape;
    BOOST_DESCRIBE_CLASS(ShapeHolder, (), (shape), (), ())
};

// Can point back to itself through next, which gives the depth limit on writing something to stop.
class Node : public System::Object {
public:
    int value = 0;
    std::shared_ptr<Node> next;
    BOOST_DESCRIBE_CLASS(Node, (), (value, next), (), ())
};

// The counters are not described, so they record the hook calls without showing up in the JSON.
class Receiver : public System::Object, public LurnJson::IJsonParserCallbackReceiver {
public:
    int n = 0;
    int started = 0;
    int ended = 0;
    void OnToJsonStart() override { ++started; }
    void OnParseJsonEnd() override { ++ended; }
    BOOST_DESCRIBE_CLASS(Receiver, (), (n), (), ())
};

class Bag : public System::Object {
public:
    System::Collections::Generic::List<int> numbers;
    System::Collections::Generic::Dictionary<std::string, int> counts;
    // Polymorphic elements inside a list; an element may also be null.
    std::vector<std::shared_ptr<Animal>> animals;
    BOOST_DESCRIBE_CLASS(Bag, (), (numbers, counts, animals), (), ())
};

} // namespace LurnTests
