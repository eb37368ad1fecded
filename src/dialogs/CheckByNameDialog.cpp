#include "dialogs/CheckByNameDialog.h"

#include "tree/SelectionFilters.h"
#include "ui/DialogLayout.h"
#include "ui/MessageBox.h"

#include <QLineEdit>
#include <QPushButton>

CheckByNameDialog::CheckByNameDialog(FileTree &tree, QWidget *parent) : QDialog(parent), m_tree(tree)
{
    setupFixedDialog(this, QStringLiteral("frmCheckByName"), QStringLiteral("Dateien selektieren nach Name"), 5652,
                     1908);

    lblInfo = makeLabel(this, QStringLiteral("lblInfo"),
                        QStringLiteral("Dateien und Ordner mit folgendem Teilstring filtern:"), 120, 120, 3852, 252);
    txtFilter = new QLineEdit(this);
    txtFilter->setObjectName(QStringLiteral("txtFilter"));
    placeTwips(txtFilter, 120, 480, 3732, 288);
    lblInfo->setBuddy(txtFilter);  // names the box for a screen reader
    optCheck = makeSelectFrame(this);

    cmdStart = new QPushButton(QStringLiteral("&OK"), this);
    cmdStart->setObjectName(QStringLiteral("cmdStart"));
    cmdStart->setDefault(true);
    placeTwips(cmdStart, 4200, 120, 1332, 372);
    cmdCancel = new QPushButton(QStringLiteral("&Abbrechen"), this);
    cmdCancel->setObjectName(QStringLiteral("cmdCancel"));
    placeTwips(cmdCancel, 4200, 600, 1332, 372);

    connect(cmdStart, &QPushButton::clicked, this, &CheckByNameDialog::apply);
    connect(cmdCancel, &QPushButton::clicked, this, &QDialog::reject);
}

void CheckByNameDialog::apply()
{
    const int option = optCheck->checkedId();
    if (option < 0) {
        showMessage(this, MsgIcon::Information, QString(),
                    QStringLiteral("Bitte wählen Sie „Selektieren“ oder „Deselektieren“."));
        return;
    }
    const Result<int> matched = checkByName(m_tree, txtFilter->text(), option == 0);
    if (!matched) {
        showMessage(this, MsgIcon::Information, QString(), matched.error());
        return;
    }
    accept();
}
