#include "dialogs/CheckByNameDialog.h"

#include "ui/DialogLayout.h"

#include <QLineEdit>
#include <QPushButton>

CheckByNameDialog::CheckByNameDialog(QWidget *parent) : QDialog(parent)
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

    // Nothing is filtered yet, so neither button does more than close the dialog.
    connect(cmdStart, &QPushButton::clicked, this, &QDialog::reject);
    connect(cmdCancel, &QPushButton::clicked, this, &QDialog::reject);
}
