#include "dialogs/CompareVersionsDialog.h"

#include "ui/DialogLayout.h"

#include <QFont>
#include <QLabel>
#include <QPushButton>

CompareVersionsDialog::CompareVersionsDialog(QWidget *parent) : QDialog(parent)
{
    setupFixedDialog(this, QStringLiteral("frmCompareVersions"), QStringLiteral("Version - Vergleich zum Vorgänger"),
                     4536, 4068);

    Label1 = makeLabel(this, QStringLiteral("Label1"), QStringLiteral("Dieses Feature gibt es in Kürze!"), 120, 1560,
                       4332, 1092);
    Label1->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    Label1->setWordWrap(true);
    QFont big = font();
    big.setPointSize(18);
    Label1->setFont(big);

    cmdCancel = new QPushButton(QStringLiteral("&Schliessen"), this);
    cmdCancel->setObjectName(QStringLiteral("cmdCancel"));
    placeTwips(cmdCancel, 3120, 3600, 1332, 372);
    connect(cmdCancel, &QPushButton::clicked, this, &QDialog::reject);
}
