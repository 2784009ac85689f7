#pragma once
// Moved: the conversation helpers and the chat fixture live in tests/support/chat_fixture.h.
#include "tests/support/chat_fixture.h"
