#pragma once
// Moved: the run recorder and the waiting helpers live in tests/support/run_recorder.h.
#include "tests/support/run_recorder.h"
