#pragma once
// Selection by file size: OK ticks or unticks the files above or below the
// size given; Abbrechen, Esc and the close box change nothing.
#include <QDialog>

class FileTree;

class QButtonGroup;
class QComboBox;
class QLabel;
class QPushButton;

class CheckBySizeDialog : public QDialog {
    Q_OBJECT
public:
    // tree must outlive the dialog.
    explicit CheckBySizeDialog(FileTree &tree, QWidget *parent = nullptr);

    QLabel *lblInfo = nullptr;
    QComboBox *cboCompare = nullptr;
    QComboBox *cboSize = nullptr;
    QComboBox *cboSizeType = nullptr;
    QButtonGroup *optCheck = nullptr;  // ids 0 "Selektieren" and 1 "Deselektieren"
    QPushButton *cmdStart = nullptr;
    QPushButton *cmdCancel = nullptr;

public Q_SLOTS:
    // OK: applies the filter and closes, or says what is missing and stays open.
    void apply();
    void closeDialog();

private:
    FileTree &m_tree;
};
