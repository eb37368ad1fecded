// SPDX-License-Identifier: GPL-3.0-or-later
#include "dialogs/AboutDialog.h"

#include "foundation/FoundationTexts.h"
#include "ui/DialogLayout.h"

#include <QFont>
#include <QLabel>
#include <QPushButton>

AboutDialog::AboutDialog(QWidget *parent) : QDialog(parent)
{
    // Taller than designed by the licence's two lines under the credits.
    setupFixedDialog(this, QStringLiteral("frmAbout"), QStringLiteral("Über"), 4032, 4368);

    m_titleLabel = makeLabel(this, QStringLiteral("lblTitle"), QStringLiteral("Ablagor"), 2640, 72, 1332, 252);
    m_titleLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    QFont titleFont(QStringLiteral("Arial"), 12);
    titleFont.setBold(true);
    m_titleLabel->setFont(titleFont);

    m_versionLabel =
        makeLabel(this, QStringLiteral("lblVersion"), QStringLiteral("Version 1.01"), 1704, 312, 2268, 252);
    m_versionLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);

    makeLine(this, QStringLiteral("Line1"), 3960, 120, 600);

    QFont bold = font();
    bold.setBold(true);
    Label1 = makeLabel(this, QStringLiteral("Label1"), QStringLiteral("Ablagor – Versionsablage für Projekte"), 120,
                       720, 3852, 252);
    Label1->setFont(bold);
    Label2 = makeLabel(this, QStringLiteral("Label2"), QStringLiteral("© die Ablagor-Entwickler"), 120, 960, 3132, 252);
    Label2->setFont(bold);
    m_licenceLabel =
        makeLabel(this, QStringLiteral("lblLicense"), FoundationTexts::licenceLine(), 120, 1200, 3852, 444);
    m_licenceLabel->setWordWrap(true);
    m_licenceLabel->setAlignment(Qt::AlignLeft | Qt::AlignTop);

    // On Linux the folder menu entry comes from ablagor-integrate (Dolphin
    // needs nothing per user); the first and last sentences are as designed.
    Label3 = makeLabel(this, QStringLiteral("Label3"),
                       QStringLiteral("Um das Programm zu nutzen, muß man es erstmal in sein Rechts-Klick Menü "
                                      "reinbringen. Dazu einmal im Terminal ablagor-integrate aufrufen. Danach steht "
                                      "beim Rechts-Klick auf einen Ordner „Mit Ablagor versionieren“ in Dolphin und "
                                      "Thunar direkt im Menü, in Nautilus unter „Skripte“. Dann wird das Programm bei "
                                      "Start mit korrekten Pfaden initialisiert und macht eine Kopie der Site in den "
                                      "entsprechenden Revisions-Ordner. "),
                       120, 1872, 3732, 1932);
    Label3->setWordWrap(true);
    Label3->setAlignment(Qt::AlignLeft | Qt::AlignTop);

    m_cancelButton = new QPushButton(QStringLiteral("&Schliessen"), this);
    m_cancelButton->setObjectName(QStringLiteral("cmdCancel"));
    placeTwips(m_cancelButton, 2640, 3912, 1332, 372);
    connect(m_cancelButton, &QPushButton::clicked, this, &QDialog::reject);
}
