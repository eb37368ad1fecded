#pragma once
// QVERIFY for a Result: passes when it holds a value, fails with the text of
// its error otherwise (a Result's error must not be read on success).
#include "foundation/Result.h"

#include <QTest>

#define QVERIFY_RESULT(expr)                                                                                           \
    do {                                                                                                               \
        const auto &verifiedResult_ = (expr);                                                                          \
        QVERIFY2(verifiedResult_.ok(), verifiedResult_.ok() ? "" : qPrintable(verifiedResult_.error()));               \
    } while (false)
