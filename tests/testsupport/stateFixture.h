// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A repository of five versions made by hand, and the trees that the project
// state of a version must equal, worked out by hand:
//
//   001_anna                    whole: a.txt, keep.txt, old.txt, docs/b.txt, empty/
//   002_bert_teilbackup_docs    partial: docs/b.txt (new content), docs/new.txt
//   003_anna                    whole: a.txt, keep.txt, old.txt, docs/b.txt (002's), docs-link -> docs
//   004_bert_teilbackup         partial: a.txt, docs/c.txt
//   005_anna                    whole: a.txt (004's), keep.txt, docs/b.txt, docs/c.txt
//
// keep.txt is the same copy in 001, 003 and 005; old.txt is a file the
// project has since deleted; the project now holds a.txt changed, keep.txt,
// docs/b.txt as in 005 and docs/d.txt new (docs/c.txt is gone).
#include "foundation/NativePath.h"
#include "foundation/ProjectContext.h"
#include "foundation/TemporaryNames.h"
#include "testsupport/fixture.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QMap>
#include <QString>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

namespace stateFixture {

constexpr qint64 kT = 1600000000;

// One entry of a tree as a line that holds everything compared: kind,
// content or link text, modification time (not of a link) and permission bits.
inline QString fileLine(const QByteArray &content, qint64 mtime, int mode)
{
    return QStringLiteral("file %1 %2 %3")
        .arg(QString::fromLatin1(content.toHex()))
        .arg(mtime)
        .arg(mode, 4, 8, QLatin1Char('0'));
}
inline QString folderLine(qint64 mtime, int mode)
{
    return QStringLiteral("folder %1 %2").arg(mtime).arg(mode, 4, 8, QLatin1Char('0'));
}
inline QString linkLine(const QByteArray &target)
{
    return QStringLiteral("link ") + QString::fromUtf8(target);
}
using Tree = QMap<QString, QString>;  // relative path -> line

// Everything below root, links not followed.
inline void dumpInto(const QByteArray &root, const QString &relative, Tree &tree)
{
    const QByteArray folder = relative.isEmpty() ? root : root + '/' + toNativePath(relative);
    DIR *dir = ::opendir(folder.constData());
    if (!dir)
        return;
    while (const dirent *e = ::readdir(dir)) {
        const QByteArray name(e->d_name);
        if (name == "." || name == "..")
            continue;
        const QByteArray path = folder + '/' + name;
        const QString rel =
            relative.isEmpty() ? fromNativePath(name) : relative + QLatin1Char('/') + fromNativePath(name);
        struct stat st;
        if (::lstat(path.constData(), &st) != 0)
            continue;
        const int mode = int(st.st_mode & 07777);
        if (S_ISLNK(st.st_mode)) {
            QByteArray target(4096, '\0');
            const ssize_t n = ::readlink(path.constData(), target.data(), size_t(target.size()));
            target.truncate(n < 0 ? 0 : qsizetype(n));
            tree.insert(rel, linkLine(target));
        } else if (S_ISDIR(st.st_mode)) {
            tree.insert(rel, folderLine(st.st_mtim.tv_sec, mode));
            dumpInto(root, rel, tree);
        } else {
            QFile f(fromNativePath(path));
            const QByteArray content = f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<unreadable>");
            tree.insert(rel, fileLine(content, st.st_mtim.tv_sec, mode));
        }
    }
    ::closedir(dir);
}
inline Tree dump(const QString &root)
{
    Tree tree;
    dumpInto(toNativePath(root), QString(), tree);
    return tree;
}

// The leftovers of a copy that did not finish, anywhere below root.
inline QStringList temporaryNamesIn(const Tree &tree)
{
    QStringList found;
    for (auto it = tree.cbegin(); it != tree.cend(); ++it) {
        if (isAblagorTemporaryName(it.key().section(QLatin1Char('/'), -1)))
            found << it.key();
    }
    return found;
}

struct Fixture {
    QString sourceRoot;  // src
    QString project;     // src/Web
    QString revisionRoot;
    QString repository;  // rev/Web
    QString version(int number) const;
    ProjectContext context() const
    {
        ProjectContext c;
        c.pathSourceRoot = sourceRoot;
        c.pathSource = project;
        c.pathRevisionRoot = revisionRoot;
        c.user = QStringLiteral("anna");
        return c;
    }
};

inline const char *const kVersionNames[] = {"001_anna", "002_bert_teilbackup_docs", "003_anna", "004_bert_teilbackup",
                                            "005_anna"};

inline QString Fixture::version(int number) const
{
    return repository + QLatin1Char('/') + QLatin1String(kVersionNames[number - 1]);
}

// What each version holds, as the lines of its files and folders.
struct Item {
    const char *path;
    const char *content;  // nullptr: a folder; starting with "->": a link to the rest
    qint64 mtime;
    int mode;
};

inline const std::vector<std::vector<Item>> &versionContents()
{
    static const std::vector<std::vector<Item>> contents{
        {{"a.txt", "a1", kT + 1, 0644},
         {"keep.txt", "keep", kT + 2, 0600},
         {"old.txt", "old", kT + 3, 0644},
         {"docs", nullptr, kT + 40, 0750},
         {"docs/b.txt", "b1", kT + 4, 0640},
         {"empty", nullptr, kT + 41, 0700}},
        {{"docs", nullptr, kT + 42, 0755}, {"docs/b.txt", "b2", kT + 5, 0644}, {"docs/new.txt", "n2", kT + 6, 0644}},
        {{"a.txt", "a3", kT + 7, 0644},
         {"keep.txt", "keep", kT + 2, 0600},
         {"old.txt", "old", kT + 3, 0644},
         {"docs", nullptr, kT + 43, 0750},
         {"docs/b.txt", "b2", kT + 5, 0644},
         {"docs-link", "->docs", 0, 0}},
        {{"a.txt", "a4", kT + 8, 0755}, {"docs", nullptr, kT + 44, 0711}, {"docs/c.txt", "c4", kT + 9, 0644}},
        {{"a.txt", "a4", kT + 8, 0755},
         {"keep.txt", "keep", kT + 2, 0600},
         {"docs", nullptr, kT + 45, 0755},
         {"docs/b.txt", "b5", kT + 10, 0644},
         {"docs/c.txt", "c4", kT + 9, 0644}},
    };
    return contents;
}

inline void writeItems(const QString &root, const std::vector<Item> &items)
{
    for (const Item &item : items) {
        const QString path = root + QLatin1Char('/') + QString::fromUtf8(item.path);
        if (!item.content) {
            QDir().mkpath(path);
        } else if (item.content[0] == '-' && item.content[1] == '>') {
            QDir().mkpath(QFileInfo(path).path());
            (void)::symlink(item.content + 2, toNativePath(path).constData());
        } else {
            QDir().mkpath(QFileInfo(path).path());
            QFile f(path);
            if (f.open(QIODevice::WriteOnly))
                f.write(item.content);
        }
    }
    // Modes and times last, deepest first, so that writing does not move a folder's time.
    for (auto it = items.rbegin(); it != items.rend(); ++it) {
        if (it->content && it->content[0] == '-')
            continue;
        const QString path = root + QLatin1Char('/') + QString::fromUtf8(it->path);
        ::chmod(toNativePath(path).constData(), mode_t(it->mode));
        TempTree::setMtime(path, it->mtime);
    }
}

// The line each item of a version gives in a dump.
inline QString lineOf(const Item &item)
{
    if (!item.content)
        return folderLine(item.mtime, item.mode);
    if (item.content[0] == '-' && item.content[1] == '>')
        return linkLine(QByteArray(item.content + 2));
    return fileLine(QByteArray(item.content), item.mtime, item.mode);
}

// From version `from` (1 to 5), the lines of the given paths.
inline void expectFrom(Tree &tree, int from, std::initializer_list<const char *> paths)
{
    for (const char *path : paths) {
        for (const Item &item : versionContents()[size_t(from - 1)]) {
            if (qstrcmp(item.path, path) == 0)
                tree.insert(QString::fromUtf8(path), lineOf(item));
        }
    }
}

// The state of version n, worked out by hand from the table above.
inline Tree expectedState(int n)
{
    Tree t;
    switch (n) {
    case 2:  // base 001, then 002 adds and replaces in docs
        expectFrom(t, 1, {"a.txt", "keep.txt", "old.txt", "empty"});
        expectFrom(t, 2, {"docs", "docs/b.txt", "docs/new.txt"});
        break;
    case 4:  // base 003 (docs/new.txt and empty/ were gone by then), then 004
        expectFrom(t, 3, {"keep.txt", "old.txt", "docs/b.txt", "docs-link"});
        expectFrom(t, 4, {"a.txt", "docs", "docs/c.txt"});
        break;
    case 5:  // whole
        expectFrom(t, 5, {"a.txt", "keep.txt", "docs", "docs/b.txt", "docs/c.txt"});
        break;
    default: break;
    }
    return t;
}

// The five versions below root/rev/Web and the project root/src/Web.
inline Fixture make(const QString &root)
{
    Fixture f;
    f.sourceRoot = root + QStringLiteral("/src");
    f.project = f.sourceRoot + QStringLiteral("/Web");
    f.revisionRoot = root + QStringLiteral("/rev");
    f.repository = f.revisionRoot + QStringLiteral("/Web");
    for (int n = 1; n <= 5; ++n) {
        QDir().mkpath(f.version(n));
        writeItems(f.version(n), versionContents()[size_t(n - 1)]);
    }
    writeItems(f.project, {{"a.txt", "a-now", kT + 20, 0644},
                           {"keep.txt", "keep", kT + 2, 0600},
                           {"docs", nullptr, kT + 46, 0755},
                           {"docs/b.txt", "b5", kT + 10, 0644},
                           {"docs/d.txt", "d", kT + 21, 0644}});
    return f;
}

}  // namespace stateFixture
