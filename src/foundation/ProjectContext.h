#pragma once
#include <QString>

// The main window's input and derived fields, read from the widgets at the
// moment a caller needs them. Paths use "/" and may carry escaped bytes (see NativePath.h).
struct ProjectContext {
    QString pathSource;        // txtPathSource: the project folder
    QString pathSourceRoot;    // txtPathSourceRoot
    QString pathRevisionRoot;  // txtPathRevisionRoot
    int excludeFolder = 0;     // chkExcludeFolder: 0 or 1
    QString user;              // txtUser
    QString nextVersion;       // txtNextVersion, decimal text
    QString comment;           // txtComment
    QString pathRevision;      // txtPathRevision: the new version folder's name
};
