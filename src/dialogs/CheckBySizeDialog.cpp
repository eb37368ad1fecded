// SPDX-License-Identifier: GPL-3.0-or-later
#include "dialogs/CheckBySizeDialog.h"

#include "tree/SelectionFilters.h"
#include "ui/DialogLayout.h"
#include "ui/MessageBox.h"

#include <QComboBox>
#include <QPushButton>

namespace {
// The caller gives just the left edge, as the boxes share one row and one size: 120 + 1332 = 1452,
// so the next box at 1560 leaves a gap of 108 twips.
QComboBox *makeCombo(QWidget *parent, const QString &objectName, const QStringList &entries, const QString &text, int x)
{
    auto *combo = new QComboBox(parent);
    combo->setObjectName(objectName);
    combo->setEditable(true);
    // Typing must not add entries: the lists stay as drawn.
    combo->setInsertPolicy(QComboBox::NoInsert);
    combo->addItems(entries);
    // Adding entries to an empty box selects the first one. The index is reset before the caption
    // is set, because changing the index also replaces the text in the edit field.
    combo->setCurrentIndex(-1);
    combo->setEditText(text);
    placeTwips(combo, x, 480, 1332, 288);
    return combo;
}
}  // namespace

CheckBySizeDialog::CheckBySizeDialog(FileTree &tree, QWidget *parent) : QDialog(parent), m_tree(tree)
{
    setupFixedDialog(this, QStringLiteral("frmCheckBySize"), QStringLiteral("Dateien selektieren nach Größe"), 5880,
                     1920);

    m_infoLabel =
        makeLabel(this, QStringLiteral("lblInfo"), QStringLiteral("Dateien nach Größe filtern:"), 120, 120, 3492, 252);
    m_compareBox = makeCombo(this, QStringLiteral("cboCompare"), {QStringLiteral("über"), QStringLiteral("unter")},
                             QStringLiteral("Vergleich"), 120);
    m_sizeBox = makeCombo(this, QStringLiteral("cboSize"),
                          {QStringLiteral("1"), QStringLiteral("5"), QStringLiteral("10"), QStringLiteral("50"),
                           QStringLiteral("100"), QStringLiteral("500"), QStringLiteral("1000")},
                          QStringLiteral("Größe"), 1560);
    m_unitBox = makeCombo(this, QStringLiteral("cboSizeType"),
                          {QStringLiteral("Byte"), QStringLiteral("Kilobyte"), QStringLiteral("Megabyte")},
                          QStringLiteral("Einheit"), 3000);
    m_selectChoice = makeSelectFrame(this);

    m_okButton = new QPushButton(QStringLiteral("&OK"), this);
    m_okButton->setObjectName(QStringLiteral("cmdStart"));
    m_okButton->setDefault(true);
    placeTwips(m_okButton, 4440, 120, 1332, 372);
    m_cancelButton = new QPushButton(QStringLiteral("&Abbrechen"), this);
    m_cancelButton->setObjectName(QStringLiteral("cmdCancel"));
    placeTwips(m_cancelButton, 4440, 600, 1332, 372);

    // Enter presses m_okButton, Esc and the close box do what m_cancelButton does.
    connect(m_okButton, &QPushButton::clicked, this, &CheckBySizeDialog::apply);
    connect(m_cancelButton, &QPushButton::clicked, this, &CheckBySizeDialog::closeDialog);
}

void CheckBySizeDialog::apply()
{
    const int option = m_selectChoice->checkedId();
    if (option < 0) {
        showMessage(this, MsgIcon::Information, QString(),
                    QStringLiteral("Bitte wählen Sie „Selektieren“ oder „Deselektieren“."));
        return;
    }
    // The texts are read, not the indexes: a typed "20" is in no list and has index -1. A box left
    // alone hands over its caption, such as "Größe".
    const Result<SizeFilter> filter =
        parseSizeFilter(m_compareBox->currentText(), m_sizeBox->currentText(), m_unitBox->currentText());
    if (!filter) {
        showMessage(this, MsgIcon::Information, QString(), filter.error());
        return;
    }
    checkBySize(m_tree, *filter, option == 0);
    accept();
}

void CheckBySizeDialog::closeDialog()
{
    reject();
}
