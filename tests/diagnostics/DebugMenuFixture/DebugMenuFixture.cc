/*
 * Supplies three menu providers whose output is steered by one shared mode, so that a test decides
 * what a menu collects. The test sets CurrentMode before asking for menus; each provider reads it
 * in its coroutine and yields entries, or ends without any. The yielded entries share one action,
 * which raises the counter behind ActionRuns. Both values live for the whole program, so a test
 * has to reset them. The registrations at the end run against the priorities on purpose.
 */
#include "DebugMenuFixture.h"

#include <stdexcept>

#include "diagnostics/DebugMenu/DebugMenuManager.h"

namespace DebugMenuFixture {

using ModuleRuntime::DebugMenu::DebugFunc;
using ModuleRuntime::DebugMenu::DebugMenuManager;
using ModuleRuntime::DebugMenu::Sequence;

// Returned by reference so that tests can assign to it. As a local static it is initialised on
// first use, whatever the start-up order of the source files.
Mode& CurrentMode() {
    static Mode mode = Mode::Silent;
    return mode;
}

int& ActionRuns() {
    static int runs = 0;
    return runs;
}

namespace {
void Run() { ++ActionRuns(); }
} // namespace

// Registered first, asked last.
class ProviderFive : public ModuleRuntime::DebugMenu::IDebugMenu {
public:
    Sequence<DebugFunc> CreateDebugMenu(DebugMenuManager&) override {
        if (CurrentMode() == Mode::Order || CurrentMode() == Mode::Fail) co_yield DebugFunc("p5", Run);
    }
};

class ProviderDefault : public ModuleRuntime::DebugMenu::IDebugMenu {
public:
    Sequence<DebugFunc> CreateDebugMenu(DebugMenuManager&) override {
        if (CurrentMode() == Mode::Order || CurrentMode() == Mode::Fail) co_yield DebugFunc("p1", Run);
    }
};

class ProviderZero : public ModuleRuntime::DebugMenu::IDebugMenu {
public:
    Sequence<DebugFunc> CreateDebugMenu(DebugMenuManager& menu) override {
        switch (CurrentMode()) {
        case Mode::Order: co_yield DebugFunc("p0", Run); break;
        case Mode::Paths: {
            co_yield DebugFunc("A/x", Run);
            co_yield DebugFunc("A\\y", Run);
            {
                // The handle stays alive across the yield, so the prefix is still pushed when the
                // receiver files the entry, which becomes P/Run. The inner block drops it before
                // "Top" is yielded.
                auto prefix = menu.PushMenu("P");
                co_yield DebugFunc("Run", Run);
            }
            // First an action called Top, then a path that needs Top as a sub-menu, which forces
            // the name clash.
            co_yield DebugFunc("Top", Run);
            co_yield DebugFunc("Top/deeper", Run);
            break;
        }
        case Mode::Fail:
            // Yields once before throwing, so a test can see whether entries gathered before the
            // failure are kept.
            co_yield DebugFunc("before", Run);
            throw std::runtime_error("provider failed");
        case Mode::Silent: break;
        }
    }
};

} // namespace DebugMenuFixture

// Registered in the order 5, none, 0. Asking providers in registration order would give p5 first
// and so be noticed.
MR_REGISTER_TYPE(DebugMenuFixture::ProviderFive, ModuleRuntime::DebugMenu::IDebugMenu)
MR_DEBUG_MENU_PRIORITY(DebugMenuFixture::ProviderFive, 5)
MR_REGISTER_TYPE(DebugMenuFixture::ProviderDefault, ModuleRuntime::DebugMenu::IDebugMenu)
MR_REGISTER_TYPE(DebugMenuFixture::ProviderZero, ModuleRuntime::DebugMenu::IDebugMenu)
MR_DEBUG_MENU_PRIORITY(DebugMenuFixture::ProviderZero, 0)
