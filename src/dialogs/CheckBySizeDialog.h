#pragma once
// Selection by file size: laid out, but it selects nothing yet. Both buttons
// only close it; the file tree stays as it was.
#include <QDialog>

class QButtonGroup;
class QComboBox;
class QLabel;
class QPushButton;

class CheckBySizeDialog : public QDialog {
    Q_OBJECT
public:
    explicit CheckBySizeDialog(QWidget *parent = nullptr);

    QLabel *lblInfo = nullptr;
    QComboBox *cboCompare = nullptr;
    QComboBox *cboSize = nullptr;
    QComboBox *cboSizeType = nullptr;
    QButtonGroup *optCheck = nullptr;  // ids 0 "Selektieren" and 1 "Deselektieren"
    QPushButton *cmdStart = nullptr;
    QPushButton *cmdCancel = nullptr;

public Q_SLOTS:
    void closeDialog();
};
