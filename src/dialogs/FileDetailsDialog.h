#pragma once
// Properties of one file of the project folder: place, size, creation and change dates.
#include "foundation/FileSystem.h"

#include <QDialog>
#include <QString>

class QKeyEvent;
class QLabel;
class QLineEdit;

class FileDetailsDialog : public QDialog {
    Q_OBJECT
public:
    FileDetailsDialog(FileSystem &fs, const QString &filePath, QWidget *parent = nullptr);

    // Empty when the path names a file, else the German message the caller shows instead of the dialog.
    static QString problemWith(FileSystem &fs, const QString &filePath);

    QLineEdit *txtPath = nullptr;
    QLabel *lblSize = nullptr;
    QLabel *lblCreated = nullptr;
    QLabel *lblChanged = nullptr;

protected:
    // There is no button to press: Esc does nothing, only the close box closes.
    void keyPressEvent(QKeyEvent *event) override;

private:
    void load(FileSystem &fs, const QString &filePath);
};
