// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Compares one project file with its copy in the reference version and tells the result in German.
#include "foundation/FileSystem.h"

#include <QDialog>
#include <QString>

class QLabel;
class QLineEdit;
class QPushButton;

class CompareFilesDialog : public QDialog {
    Q_OBJECT
public:
    // Compares at once; the window shows only the finished result. A comparison
    // error is reported in a message box over parent.
    CompareFilesDialog(FileSystem &fs, const QString &repositoryFile, const QString &projectFile,
                       QWidget *parent = nullptr);

    // Empty when the dialog can be opened, else the German message the caller shows instead:
    // no reference version, its folder gone, or the project path naming a folder.
    static QString problemWith(FileSystem &fs, const QString &referenceVersionPath, const QString &projectFile);

private:
    QLineEdit *m_repositoryPathEdit = nullptr;
    QLineEdit *m_projectPathEdit = nullptr;
    QLabel *m_resultLabel = nullptr;
    QPushButton *m_cancelButton = nullptr;
};
