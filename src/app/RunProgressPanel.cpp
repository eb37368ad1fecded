// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/RunProgressPanel.h"

#include "app/FileTreeModel.h"
#include "app/MainWindowUi.h"
#include "repository/RepositoryTexts.h"
#include "run/RevisionRun.h"
#include "run/RunTexts.h"
#include "ui/ElidingLabel.h"
#include "ui/MessageBox.h"

#include <QApplication>
#include <QKeyEvent>
#include <QKeySequence>
#include <QLabel>
#include <QMainWindow>
#include <QProgressBar>
#include <QPushButton>
#include <QTreeView>

namespace {

constexpr int kLineHeight = 30;  // two lines of text, which the line needs in this narrow window

bool isUserInput(QEvent::Type type)
{
    switch (type) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
    case QEvent::Wheel:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::ShortcutOverride:
    case QEvent::Shortcut:
    case QEvent::ContextMenu:
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    case QEvent::TabletPress:
    case QEvent::TabletMove:
    case QEvent::TabletRelease:
    case QEvent::DragEnter:
    case QEvent::DragMove:
    case QEvent::Drop: return true;
    default: return false;
    }
}

}  // namespace

RunProgressPanel::RunProgressPanel(MainWindowUi &ui, QMainWindow *window) : QObject(window), m_ui(ui), m_window(window)
{
    QWidget *page = m_ui.fileView->parentWidget();
    m_bar = new QProgressBar(page);
    m_bar->setObjectName(QStringLiteral("prgCopy"));
    m_bar->setAccessibleName(QStringLiteral("Fortschritt der Revisionierung"));
    m_bar->setTextVisible(true);
    m_bar->hide();
    m_line = new QLabel(page);
    m_line->setObjectName(QStringLiteral("lblProgress"));
    m_line->setWordWrap(true);
    m_line->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    m_line->hide();
}

void RunProgressPanel::begin(RevisionRun &run)
{
    m_run = &run;
    m_version.clear();
    m_stopRequested = false;
    m_meter = CopyRateMeter();
    m_lastShownMs = -1;
    m_clock.start();

    // The bar takes the row of the size and the status; the line the bottom
    // of the tree, which gives up that much height for the run.
    m_treeGeometry = m_ui.fileView->geometry();
    const QRect row = m_ui.sizeLabel->geometry().united(
        QRect(m_ui.sizeLabel->x(), m_ui.sizeLabel->y(), m_treeGeometry.width(), m_ui.sizeLabel->height()));
    m_bar->setGeometry(row);
    QRect tree = m_treeGeometry;
    tree.setHeight(tree.height() - kLineHeight);
    m_ui.fileView->setGeometry(tree);
    m_line->setGeometry(tree.x(), tree.bottom() + 1, tree.width(), row.top() - tree.bottom() - 1);
    m_ui.sizeLabel->hide();
    m_ui.statusLabel->hide();
    m_bar->setRange(0, 1000);
    m_bar->setValue(0);
    m_bar->setFormat(QStringLiteral("Revisionierung läuft... %p %"));
    m_line->setText(QString());
    m_bar->show();
    m_line->show();
    m_ui.cancelButton->setText(QStringLiteral("&Abbrechen"));
    // Only the cancel takes input now; the start button shows it.
    m_ui.startButton->setEnabled(false);
    qApp->installEventFilter(this);
}

void RunProgressPanel::show(const CopyProgress &progress)
{
    const qint64 now = m_clock.elapsed();
    if (!progress.syncing && m_lastShownMs >= 0 && now - m_lastShownMs < intervalMs)
        return;
    m_lastShownMs = now;
    showNow(progress);
}

void RunProgressPanel::showNow(const CopyProgress &progress)
{
    if (progress.syncing) {
        m_bar->setValue(m_bar->maximum());
        m_line->setText(QStringLiteral("Die Daten werden auf den Datenträger geschrieben..."));
        m_line->repaint();
        return;
    }
    m_meter.sample(m_clock.elapsed(), progress);
    // Bytes and items weigh alike, so that neither many small files nor one large one stall the bar.
    const double items = progress.itemsTotal > 0 ? double(progress.itemsDone) / progress.itemsTotal : 1.0;
    const double bytes = progress.bytesTotal > 0 ? double(progress.bytesDone) / double(progress.bytesTotal) : items;
    m_bar->setValue(int((items + bytes) / 2.0 * 1000.0));
    m_line->setText(copyProgressLine(progress, m_meter.bytesPerSecond(), m_meter.secondsLeft()));
}

void RunProgressPanel::end()
{
    qApp->removeEventFilter(this);
    m_run = nullptr;
    m_bar->hide();
    m_line->hide();
    m_ui.fileView->setGeometry(m_treeGeometry);
    m_ui.sizeLabel->show();
    m_ui.statusLabel->show();
    m_ui.cancelButton->setText(QStringLiteral("&Schliessen"));
    m_ui.cancelButton->setEnabled(true);  // a stop disabled it; now it closes the window
}

bool RunProgressPanel::confirmStop()
{
    if (!m_run || m_asking || m_stopRequested || m_version.isEmpty())
        return false;
    m_asking = true;
    const bool yes = askYesNo(m_window, QStringLiteral("Revisionierung abbrechen"),
                              RunTexts::stopQuestion().arg(m_version, RepositoryTexts::stateStopped()));
    m_asking = false;
    // A signal may have stopped the run while the question was open.
    return yes && m_run && !m_stopRequested;
}

void RunProgressPanel::stop()
{
    if (!m_run || m_stopRequested)
        return;
    m_stopRequested = true;
    m_run->requestStop();
    m_ui.cancelButton->setEnabled(false);
    m_bar->setFormat(QStringLiteral("Wird abgebrochen..."));
}

bool RunProgressPanel::eventFilter(QObject *watched, QEvent *event)
{
    if (!m_run || !watched->isWidgetType() || !isUserInput(event->type()))
        return false;
    auto *widget = static_cast<QWidget *>(watched);
    // The question and other boxes are windows of their own and take their input.
    if (widget->window() != m_window)
        return false;
    QPushButton *cancel = m_ui.cancelButton;
    const bool isKey = event->type() == QEvent::KeyPress || event->type() == QEvent::KeyRelease;
    if (isKey || event->type() == QEvent::ShortcutOverride) {
        auto *key = static_cast<QKeyEvent *>(event);
        const Qt::KeyboardModifiers mods = key->modifiers() & ~Qt::KeypadModifier;
        if (key->key() == Qt::Key_Escape && mods == Qt::NoModifier) {
            if (event->type() == QEvent::KeyPress)
                Q_EMIT cancelRequested();
            event->accept();
            return true;
        }
        // The cancel button is the one control that takes input: Tab brings the focus to it.
        if (key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab) {
            if (event->type() == QEvent::KeyPress && cancel->isEnabled())
                cancel->setFocus(Qt::TabFocusReason);
            event->accept();
            return true;
        }
        // Its access key goes on to the shortcut that presses it.
        if (event->type() == QEvent::ShortcutOverride
            && QKeySequence(key->keyCombination()) == QKeySequence::mnemonic(cancel->text()))
            return true;
        // Space and Enter press it while it has the focus.
        const bool press = key->key() == Qt::Key_Space || key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter
                           || key->key() == Qt::Key_Select;
        if (isKey && widget == cancel && press && mods == Qt::NoModifier)
            return false;
    }
    if (event->type() == QEvent::Shortcut && widget == cancel)
        return false;
    const bool mouse = event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseButtonRelease
                       || event->type() == QEvent::MouseMove || event->type() == QEvent::MouseButtonDblClick;
    if (mouse && widget == cancel)
        return false;
    // A swallowed shortcut override still lets the shortcut fire; accepted, it does not.
    if (event->type() == QEvent::ShortcutOverride)
        event->accept();
    return true;
}
