// SPDX-License-Identifier: GPL-3.0-or-later
#include "dialogs/CompareFilesDialog.h"

#include "repository/FileComparison.h"
#include "ui/DialogLayout.h"
#include "ui/MessageBox.h"

#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>

CompareFilesDialog::CompareFilesDialog(FileSystem &fs, const QString &repositoryFile, const QString &projectFile,
                                       QWidget *parent)
    : QDialog(parent)
{
    setupFixedDialog(this, QStringLiteral("frmCompareFiles"), QStringLiteral("Datei - Vergleich zum Vorgänger"), 4548,
                     3000);

    auto *label3 = new QLabel(QStringLiteral("Repository-Pfad:"), this);
    label3->setObjectName(QStringLiteral("Label3"));
    placeTwips(label3, 120, 120, 1452, 252);

    m_repositoryPathEdit = makeLockedText(this, QStringLiteral("txtPathRepository"), QPalette::Window);
    m_repositoryPathEdit->setText(QStringLiteral("---"));
    placeTwips(m_repositoryPathEdit, 1680, 120, 2772, 288);
    label3->setBuddy(m_repositoryPathEdit);  // names the box for a screen reader

    auto *label2 = new QLabel(QStringLiteral("Projekt-Pfad:"), this);
    label2->setObjectName(QStringLiteral("Label2"));
    placeTwips(label2, 120, 480, 1452, 252);

    m_projectPathEdit = makeLockedText(this, QStringLiteral("txtPathProject"), QPalette::Window);
    m_projectPathEdit->setText(QStringLiteral("---"));
    placeTwips(m_projectPathEdit, 1680, 480, 2772, 288);
    label2->setBuddy(m_projectPathEdit);

    makeLine(this, QStringLiteral("Line1"), 120, 4440, 840);

    m_resultLabel = new QLabel(QStringLiteral("Keine Info vorhanden."), this);
    m_resultLabel->setObjectName(QStringLiteral("lblCompareInfo"));
    m_resultLabel->setWordWrap(true);
    m_resultLabel->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    placeTwips(m_resultLabel, 120, 960, 4332, 1452);

    m_cancelButton = new QPushButton(QStringLiteral("&Schliessen"), this);
    m_cancelButton->setObjectName(QStringLiteral("cmdCancel"));
    placeTwips(m_cancelButton, 3120, 2520, 1332, 372);
    // The cancel button: Esc (QDialog::reject) and the close box do what it does.
    connect(m_cancelButton, &QPushButton::clicked, this, &QDialog::reject);

    m_repositoryPathEdit->setText(displayText(repositoryFile));
    m_repositoryPathEdit->setToolTip(m_repositoryPathEdit->text());  // the box is narrower than most paths
    m_repositoryPathEdit->setCursorPosition(0);
    m_projectPathEdit->setText(displayText(projectFile));
    m_projectPathEdit->setToolTip(m_projectPathEdit->text());
    m_projectPathEdit->setCursorPosition(0);

    // The dialog is not shown yet, so the box goes over the window that opened it.
    QPointer<QWidget> owner = parent;
    const auto reportError = [owner](const QString &text) {
        showMessage(owner, MsgIcon::None, QString(), displayText(text));
    };
    m_resultLabel->setText(displayText(describeDifference(fs, repositoryFile, projectFile, reportError)));
}

// The checks run in this order so that each message fits: an empty path is caught first, since the
// second message names the folder and would otherwise have a gap in it.
QString CompareFilesDialog::problemWith(FileSystem &fs, const QString &referenceVersionPath, const QString &projectFile)
{
    if (referenceVersionPath.isEmpty())
        return QStringLiteral("Es gibt noch keine Version im Repository, mit der die Datei verglichen werden kann.");
    if (!fs.folderExists(referenceVersionPath))
        return QStringLiteral("Der Versions-Ordner ") + displayText(referenceVersionPath)
               + QStringLiteral(" existiert nicht mehr.");
    // Just a folder is turned away here; a project path that names nothing passes this check.
    if (fs.folderExists(projectFile))
        return displayText(projectFile) + QStringLiteral(" ist ein Ordner und keine Datei. ")
               + QStringLiteral("Verglichen werden können nur Dateien.");
    return QString();
}
