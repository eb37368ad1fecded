// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Where each project file was saved last: its copy in the newest version that
// holds it. A partial version holds only some files, so "the newest version"
// alone is no reference for the others. The changed-date selection and the
// comparison with the predecessor use these copies; a file's history and a
// clone of a version build on the same lookup.
#include "foundation/FileSystem.h"
#include "repository/VersionList.h"
#include "repository/VersionRecord.h"

#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

// The versions a project file's reference copy comes from, newest first:
// down to the newest whole version (see versionsDownToBase), as the project
// state of the newest version takes them.
std::vector<VersionFolder> referenceVersionsOf(const VersionList &list);

struct ReferenceCopy {
    int version = -1;     // index into the versions the lookup was given
    qint64 mtime = 0;     // whole seconds: the file's time (a saved link's own)
    qint64 size = 0;      // bytes: the file's, or a saved link's own (its target text)
    bool isLink = false;  // saved as a link (a link to a folder)
};

class ReferenceCopies {
public:
    // namesOnly: the versions' folders are read by name alone, nothing
    // looked at (a copy's mtime and size are then 0, and a name may be a
    // folder there):
    // for a caller that looks at each copy itself.
    ReferenceCopies(FileSystem &fs, std::vector<VersionFolder> newestFirst, bool namesOnly = false);

    // The newest copy of each of the files names of the project folder
    // folder ("" for the project's top, else relative to it, "/"-joined);
    // nullopt where no version holds one. The versions' copies of the folder
    // are listed newest first, each at most once, and only until every name
    // is found; a version known to lack the folder (or a folder above it) is
    // not asked at all.
    std::vector<std::optional<ReferenceCopy>> find(const QString &folder, const QStringList &names);
    // The same for one file, by its path relative to the project.
    std::optional<ReferenceCopy> find(const QString &relativeFile);

    const std::vector<VersionFolder> &versions() const { return m_versions; }
    // The full path of a copy of the file with that relative path.
    QString pathOf(const ReferenceCopy &copy, const QString &relativeFile) const;

private:
    bool lacksFolder(size_t version, const QString &folder) const;
    // The names a version's folder holds (with what each copy is unless namesOnly).
    bool listInto(const QString &path, bool top, QHash<QString, ReferenceCopy> *copies);
    // What the marker of an incomplete version names as missing (read once).
    const MissingCopies &missingFrom(size_t version);

    FileSystem &m_fs;
    std::vector<VersionFolder> m_versions;
    bool m_namesOnly = false;
    std::vector<QSet<QString>> m_lackedFolders;           // by version: folders not there
    std::vector<std::optional<MissingCopies>> m_missing;  // by version: from its marker
};

// The version folder to compare one project file with: the newest version
// down to the newest whole one that holds a copy of it, else the newest
// version (which then says the file is new); nullopt for a project without versions.
std::optional<QString> referenceVersionFor(FileSystem &fs, const VersionList &list, const QString &relativeFile);
