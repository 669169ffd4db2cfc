#pragma once

// QTEST_MAIN and QTEST_GUILESS_MAIN ending their process as the programs do
// (platform/ProcessEnd): under Wine a suite whose runs had thrown in their workers otherwise
// stayed after its last test, until the Wine script ended it.
#include "platform/ProcessEnd.h"

#include <QtTest>

#define TW_TEST_MAIN_WITH(TestObject, setup)                                                   \
    int main(int argc, char *argv[])                                                           \
    {                                                                                          \
        ProcessEnd::install();                                                                 \
        const int status = [&] {                                                               \
            setup TestObject tc;                                                               \
            QTEST_SET_MAIN_SOURCE_PATH                                                         \
            return QTest::qExec(&tc, argc, argv);                                              \
        }();                                                                                   \
        return ProcessEnd::withStatus(status);                                                 \
    }
#define TW_TEST_MAIN(TestObject) TW_TEST_MAIN_WITH(TestObject, QTEST_MAIN_SETUP())
#define TW_TEST_GUILESS_MAIN(TestObject) TW_TEST_MAIN_WITH(TestObject, QTEST_QAPP_SETUP(QCoreApplication))
