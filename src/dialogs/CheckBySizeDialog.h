// SPDX-License-Identifier: GPL-3.0-or-later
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

public Q_SLOTS:
    // OK: applies the filter and closes, or says what is missing and stays open.
    void apply();
    void closeDialog();

private:
    QLabel *m_infoLabel = nullptr;
    QComboBox *m_compareBox = nullptr;
    QComboBox *m_sizeBox = nullptr;
    QComboBox *m_unitBox = nullptr;
    QButtonGroup *m_selectChoice = nullptr;  // ids 0 "Selektieren" and 1 "Deselektieren"
    QPushButton *m_okButton = nullptr;
    QPushButton *m_cancelButton = nullptr;
    FileTree &m_tree;
};
