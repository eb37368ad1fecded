#pragma once
// Selection by part of a name: laid out, but it selects nothing yet. Both
// buttons only close it; the file tree stays as it was.
#include <QDialog>

class QButtonGroup;
class QLabel;
class QLineEdit;
class QPushButton;

class CheckByNameDialog : public QDialog {
    Q_OBJECT
public:
    explicit CheckByNameDialog(QWidget *parent = nullptr);

    QLabel *lblInfo = nullptr;
    QLineEdit *txtFilter = nullptr;
    QButtonGroup *optCheck = nullptr;  // ids 0 "Selektieren" and 1 "Deselektieren"
    QPushButton *cmdStart = nullptr;
    QPushButton *cmdCancel = nullptr;
};
