#pragma once
// A small assembly for the type registry tests; linked into runtime_tests.

#include <string>

#include "runtime/Object.h"

namespace TestAsmA {

class IShape {
public:
    virtual ~IShape();
    virtual std::string Describe() const = 0;
};

// Abstract: Describe stays pure.
class Shape : public virtual System::Object, public virtual IShape {
public:
    ~Shape() override;
};

class Circle : public Shape {
public:
    ~Circle() override;
    std::string Describe() const override;
};

class Widget : public System::Object {
public:
    ~Widget() override;
};

class NeedsArgs : public System::Object {
public:
    explicit NeedsArgs(int value) : Value(value) {}
    ~NeedsArgs() override;
    int Value;
};

} // namespace TestAsmA
