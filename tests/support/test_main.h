#pragma once
// The main() of every QtTest executable: a sandboxed home first, widgets offscreen unless the
// test asks for a real X server itself.
#include "tests/support/sandbox.h"

#include <QApplication>
#include <QTest>

#define HD_TEST_MAIN(TestObject)                                                                             \
    int main(int argc, char** argv) {                                                                        \
        if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");          \
        hd::test::Sandbox sandbox;                                                                           \
        QApplication app(argc, argv);                                                                        \
        app.setAttribute(Qt::AA_Use96Dpi, true);                                                             \
        TestObject tc;                                                                                       \
        QTEST_SET_MAIN_SOURCE_PATH                                                                           \
        return QTest::qExec(&tc, argc, argv);                                                                \
    }
