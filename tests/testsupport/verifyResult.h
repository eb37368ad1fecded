// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// QVERIFY for a Result: passes when it holds a value, fails with the text of
// its error otherwise (a Result's error must not be read on success).
#include "foundation/Result.h"

#include <QTest>

#include <optional>

// A Result equals an optional of the same value, or nullopt when it holds
// an error, so a check can name the value it expects.
template <typename T> bool operator==(const Result<T> &result, const std::optional<T> &expected)
{
    return result.ok() ? expected && *expected == *result : !expected;
}

namespace QTest {
template <typename T> char *toString(const Result<T> &result)
{
    if (!result.ok())
        return qstrdup(qPrintable(QStringLiteral("error: ") + result.error()));
    return toString(*result);
}
}  // namespace QTest

#define QVERIFY_RESULT(expr)                                                                                           \
    do {                                                                                                               \
        const auto &verifiedResult_ = (expr);                                                                          \
        QVERIFY2(verifiedResult_.ok(), verifiedResult_.ok() ? "" : qPrintable(verifiedResult_.error()));               \
    } while (false)

// The other way round: passes when the Result holds an error with a reason.
#define QVERIFY_FAILURE(expr)                                                                                          \
    do {                                                                                                               \
        const auto &failedResult_ = (expr);                                                                            \
        QVERIFY2(!failedResult_.ok(), "succeeded");                                                                    \
        QVERIFY2(!failedResult_.error().isEmpty(), "failed without a reason");                                         \
    } while (false)
