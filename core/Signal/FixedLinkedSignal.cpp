/*
 * Holds the parts of the signal templates that do not depend on the argument types: the ways a
 * listener's exception is reported, and the test that tells Dispatch whether a followed component
 * is switched off.
 */
#include "core/Signal/FixedLinkedSignal.h"

#include <iostream>

#include "core/Log/CommonLog.h"
#include "engine/GameObject.h"
#include "runtime/Exception.h"

namespace ModuleRuntime::Signal::Detail {

using Log::CommonLog;

void LogRepeatedCacheAdd() { CommonLog::Log(Log::MAuthor::Orvik, "向缓存队列重复添加事件 "); }

void LogRepeatedCacheRemove() { CommonLog::Log(Log::MAuthor::Orvik, "向缓存队列重复删除事件"); }

void WriteToStandardOutput(const std::exception_ptr& error) {
    std::cout << System::ExceptionText(error) << std::endl;
}

void LogMessageAndStack(const std::exception_ptr& error) {
    std::string text;
    try {
        // Rethrowing gives access to the type behind the pointer. Only the first handler has a
        // stack trace to add.
        std::rethrow_exception(error);
    } catch (const System::Exception& e) {
        text = e.Message() + "\n" + e.StackTrace();
    } catch (const std::exception& e) {
        text = std::string(e.what()) + "\n";
    } catch (...) {
        text = "Unknown exception\n";
    }
    CommonLog::Error(text);
}

void LogExceptionText(const std::exception_ptr& error) { CommonLog::Error(System::ExceptionText(error)); }

bool IsSwitchedOff(const Engine::Behaviour& followed) noexcept {
    const Engine::GameObject* owner = followed.gameObjectPtr();
    // The null test must precede activeSelf(); a component without a scene object counts as
    // switched off.
    return !followed.enabled() || owner == nullptr || !owner->activeSelf();
}

} // namespace ModuleRuntime::Signal::Detail
