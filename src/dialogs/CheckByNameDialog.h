// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Selection by part of a name: OK ticks or unticks the files and folders
// whose name contains the text; Abbrechen, Esc and the close box change nothing.
#include <QDialog>

class FileTree;

class QButtonGroup;
class QLabel;
class QLineEdit;
class QPushButton;

class CheckByNameDialog : public QDialog {
    Q_OBJECT
public:
    // tree must outlive the dialog.
    explicit CheckByNameDialog(FileTree &tree, QWidget *parent = nullptr);

public Q_SLOTS:
    // OK: applies the filter and closes, or says what is missing and stays open.
    void apply();

private:
    QLabel *m_infoLabel = nullptr;
    QLineEdit *m_filterEdit = nullptr;
    QButtonGroup *m_selectChoice = nullptr;  // ids 0 "Selektieren" and 1 "Deselektieren"
    QPushButton *m_okButton = nullptr;
    QPushButton *m_cancelButton = nullptr;
    FileTree &m_tree;
};
