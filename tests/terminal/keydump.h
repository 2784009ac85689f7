#pragma once
// What the terminal tests share: the screen as text, and a raw-mode program that prints every
// read from the terminal as hex, so a test sees the exact bytes a key or a click sends.
#include "tests/terminal/terminal_screen.h"

namespace hd::test {

// Its argument is written first (the modes a test wants the program to ask for).
inline constexpr const char* KEYDUMP = R"(import os, sys, tty
tty.setraw(0)
if len(sys.argv) > 1:
    os.write(1, sys.argv[1].encode())
os.write(1, b"DUMP" + b"ING\r\n")
while True:
    b = os.read(0, 256)
    os.write(1, (" ".join("%02x" % c for c in b) + "\r\n").encode())
    if b == b"q":
        break
)";

} // namespace hd::test
