// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Five versions of a small project, written by hand below a folder (a
// temporary one, or the Samba share):
//   001_anna_erste            docs/plan.txt "1" (t0), readme.txt, old/alt.txt "alt"
//   002_bert_teilbackup       docs/plan.txt "22" (t1)                      partial
//   003_anna                  docs/plan.txt "22" (t1+1), readme.txt, old/alt.txt "alt2"
//   004_carl_teilbackup       readme.txt, docs/plan.txt "99" that its marker
//                             names as not saved                          partial, incomplete
//   005_anna_fertig           docs/plan.txt "22" (t1+2), readme.txt
// The project holds docs/plan.txt "333" (t2), readme.txt and neu.txt; it has
// deleted old/alt.txt since 003. So plan.txt is unchanged over 002, 003, 005.
//
// addFiveInventories gives the four whole versions an inventory each, with
// the facts as typed (fiveInventoryFacts); 004 stays without, as a version
// not yet whole has none.
#include "foundation/PosixFileSystem.h"
#include "foundation/ProjectContext.h"
#include "foundation/TextHelpers.h"
#include "testsupport/fixture.h"
#include "testsupport/inventorySupport.h"

#include <QDir>
#include <QFile>
#include <QString>

struct FiveVersions {
    static constexpr qint64 t0 = 1'600'000'000;
    static constexpr qint64 t1 = t0 + 86'400;
    static constexpr qint64 t2 = t1 + 3'600;
    QString sourceRoot;
    QString project;
    QString revisionRoot;
    QString repository;
    ProjectContext context;

    QString version(const QString &name) const { return repository + QLatin1Char('/') + name; }
};

inline bool writeFixtureFile(const QString &path, const QByteArray &content, qint64 mtime)
{
    QDir().mkpath(path.section(QLatin1Char('/'), 0, -2));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size())
        return false;
    file.close();
    return TempTree::setMtime(path, mtime);
}

// false when a file could not be written.
inline bool makeFiveVersions(const QString &base, FiveVersions *made)
{
    FiveVersions &f = *made;
    f.sourceRoot = base + QStringLiteral("/src");
    f.project = f.sourceRoot + QStringLiteral("/P");
    f.revisionRoot = base + QStringLiteral("/rev");
    f.repository = f.revisionRoot + QStringLiteral("/P");
    const qint64 t0 = FiveVersions::t0, t1 = FiveVersions::t1, t2 = FiveVersions::t2;
    struct Item {
        const char *path;
        const char *content;
        qint64 mtime;
    };
    const Item items[] = {
        {"rev/P/001_anna_erste/docs/plan.txt", "1", t0},
        {"rev/P/001_anna_erste/readme.txt", "readme", t0},
        {"rev/P/001_anna_erste/old/alt.txt", "alt", t0},
        {"rev/P/002_bert_teilbackup/docs/plan.txt", "22", t1},
        {"rev/P/003_anna/docs/plan.txt", "22", t1 + 1},
        {"rev/P/003_anna/readme.txt", "readme", t0},
        {"rev/P/003_anna/old/alt.txt", "alt2", t1},
        {"rev/P/004_carl_teilbackup/readme.txt", "readme", t0},
        {"rev/P/004_carl_teilbackup/docs/plan.txt", "99", t1 + 50},
        {"rev/P/004_carl_teilbackup/.ablagor-unvollstaendig", "Nicht gesichert (1):\ndocs/plan.txt — Abbruch\n", t1},
        {"rev/P/005_anna_fertig/docs/plan.txt", "22", t1 + 2},
        {"rev/P/005_anna_fertig/readme.txt", "readme", t0},
        {"src/P/docs/plan.txt", "333", t2},
        {"src/P/readme.txt", "readme", t0},
        {"src/P/neu.txt", "neu", t2},
    };
    for (const Item &item : items) {
        if (!writeFixtureFile(base + QLatin1Char('/') + QString::fromUtf8(item.path), QByteArray(item.content),
                              item.mtime))
            return false;
    }
    f.context = ProjectContext{};
    f.context.pathSourceRoot = f.sourceRoot;
    f.context.pathSource = f.project;
    f.context.pathRevisionRoot = f.revisionRoot;
    f.context.user = QStringLiteral("tester");
    return true;
}

// The user and the comment of each whole version's inventory, by folder name.
struct FixtureFacts {
    const char *folder;
    const char *user;
    const char *comment;
    bool partial;
};
inline constexpr FixtureFacts kFiveInventoryFacts[] = {
    {"001_anna_erste", "anna", "Erste Fassung für Müller & Söhne", false},
    {"002_bert_teilbackup", "bert", "Teilbackup: nur der Plan", true},
    {"003_anna", "anna", "", false},
    {"005_anna_fertig", "anna", "Fertig – v2/final?", false},
};

// false when an inventory could not be written.
inline bool addFiveInventories(const FiveVersions &f)
{
    PosixFileSystem fs;
    for (const FixtureFacts &facts : kFiveInventoryFacts) {
        const InventoryHeader header =
            inventorySupport::headerOf(QString::fromUtf8(facts.user), QString::fromUtf8(facts.comment), facts.partial);
        if (!inventorySupport::writeInventoryOf(fs, f.version(QString::fromUtf8(facts.folder)), header))
            return false;
    }
    return true;
}
