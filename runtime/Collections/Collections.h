#pragma once
// Every container of System::Collections::Generic.
#include "runtime/Collections/Dictionary.h"
#include "runtime/Collections/HashSet.h"
#include "runtime/Collections/LinkedList.h"
#include "runtime/Collections/List.h"
#include "runtime/Collections/Queue.h"
#include "runtime/Collections/Stack.h"
