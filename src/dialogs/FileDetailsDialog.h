// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Properties of one file of the project folder: place, size, creation and change dates.
#include "foundation/FileSystem.h"

#include <QDialog>
#include <QString>

class QLabel;
class QLineEdit;

class FileDetailsDialog : public QDialog {
    Q_OBJECT
public:
    FileDetailsDialog(FileSystem &fs, const QString &filePath, QWidget *parent = nullptr);

    // Empty when the path names a file, else the German message the caller shows instead of the dialog.
    static QString problemWith(FileSystem &fs, const QString &filePath);

private:
    QLineEdit *m_pathEdit = nullptr;
    QLabel *m_sizeLabel = nullptr;
    QLabel *m_createdLabel = nullptr;
    QLabel *m_changedLabel = nullptr;
    void load(FileSystem &fs, const QString &filePath);
};
