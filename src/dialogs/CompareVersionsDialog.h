#pragma once
// Announces the version comparison that is not there yet.
#include <QDialog>

class QLabel;
class QPushButton;

class CompareVersionsDialog : public QDialog {
    Q_OBJECT
public:
    explicit CompareVersionsDialog(QWidget *parent = nullptr);

    QLabel *Label1 = nullptr;
    QPushButton *cmdCancel = nullptr;
};
