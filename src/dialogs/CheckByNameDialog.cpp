// SPDX-License-Identifier: GPL-3.0-or-later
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

    m_infoLabel =
        makeLabel(this, QStringLiteral("lblInfo"),
                  QStringLiteral("Dateien und Ordner mit folgendem Teilstring filtern:"), 120, 120, 3852, 252);
    m_filterEdit = new QLineEdit(this);
    m_filterEdit->setObjectName(QStringLiteral("txtFilter"));
    placeTwips(m_filterEdit, 120, 480, 3732, 288);
    m_infoLabel->setBuddy(m_filterEdit);  // names the box for a screen reader
    m_selectChoice = makeSelectFrame(this);

    m_okButton = new QPushButton(QStringLiteral("&OK"), this);
    m_okButton->setObjectName(QStringLiteral("cmdStart"));
    m_okButton->setDefault(true);
    placeTwips(m_okButton, 4200, 120, 1332, 372);
    m_cancelButton = new QPushButton(QStringLiteral("&Abbrechen"), this);
    m_cancelButton->setObjectName(QStringLiteral("cmdCancel"));
    placeTwips(m_cancelButton, 4200, 600, 1332, 372);

    connect(m_okButton, &QPushButton::clicked, this, &CheckByNameDialog::apply);
    connect(m_cancelButton, &QPushButton::clicked, this, &QDialog::reject);
}

void CheckByNameDialog::apply()
{
    // checkedId() gives -1 while neither option is chosen, hence the test for a negative id.
    const int option = m_selectChoice->checkedId();
    if (option < 0) {
        showMessage(this, MsgIcon::Information, QString(),
                    QStringLiteral("Bitte wählen Sie „Selektieren“ oder „Deselektieren“."));
        return;
    }
    // Id 0 turns into true and ticks the matches, id 1 turns into false and unticks them.
    const Result<int> matched = checkByName(m_tree, m_filterEdit->text(), option == 0);
    if (!matched) {
        showMessage(this, MsgIcon::Information, QString(), matched.error());
        return;
    }
    accept();
}
