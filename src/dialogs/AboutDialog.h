// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The About box: program name, version, credits, the licence and how to register the program.
#include <QDialog>

class QLabel;
class QPushButton;

class AboutDialog : public QDialog {
    Q_OBJECT
public:
    explicit AboutDialog(QWidget *parent = nullptr);

    QLabel *Label1 = nullptr;
    QLabel *Label2 = nullptr;
    QLabel *Label3 = nullptr;

private:
    QLabel *m_titleLabel = nullptr;
    QLabel *m_versionLabel = nullptr;
    QLabel *m_licenceLabel = nullptr;
    QPushButton *m_cancelButton = nullptr;
};
