#pragma once
// Announces the version comparison that is not there yet.
#include <QDialog>

class QLabel;
class QPushButton;

class frmCompareVersions : public QDialog {
    Q_OBJECT
public:
    explicit frmCompareVersions(QWidget *parent = nullptr);

    QLabel *Label1 = nullptr;
    QPushButton *cmdCancel = nullptr;
};
