// The module table's other rows, so the request layer's tests can build the table.
#include "tests/support/ModuleStandIns.h"
