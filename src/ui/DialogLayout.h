// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Shared layout helpers of the small fixed-size dialogs. Places and sizes are
// given in twips as the forms were drawn; one logical pixel is 15 twips.
#include "ui/Localization.h"
#include "ui/LockedLineEdit.h"

#include <QButtonGroup>
#include <QDialog>
#include <QFont>
#include <QFrame>
#include <QGuiApplication>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPalette>
#include <QRadioButton>
#include <QScreen>
#include <QString>
#include <QWidget>
#include <QtMath>

inline int twipsToPixels(int twips)
{
    return qRound(twips / 15.0);
}

inline void placeTwips(QWidget *w, int x, int y, int width, int height)
{
    w->setGeometry(twipsToPixels(x), twipsToPixels(y), twipsToPixels(width), twipsToPixels(height));
}

// A fixed dialog border with a close box and neither minimize nor maximize button.
inline void setupFixedDialog(QDialog *dialog, const QString &objectName, const QString &caption, int widthTwips,
                             int heightTwips)
{
    dialog->setObjectName(objectName);
    dialog->setWindowTitle(caption);
    dialog->setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                           | Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint);
    dialog->setFixedSize(twipsToPixels(widthTwips), twipsToPixels(heightTwips));
    // The places were drawn for 8 point Arial; the desktop's default font would clip the texts.
    dialog->setFont(designedFont());
    dialog->setSizeGripEnabled(false);
}

// The room a window manager's title bar and borders take around a window.
inline QSize windowFrameRoom()
{
    return QSize(16, 40);
}

// The first size of a dialog that can be resized: the size it was drawn at,
// but no larger than the room its screen has (the screen of the window it
// opens over), less the frame, so that it opens whole at any scale; Qt then
// places it over that window and within that room. Its layout must let it
// be that small: long texts wrap or are cut, buttons stand where they fit.
inline void sizeWithinScreen(QDialog *dialog, const QSize &drawn)
{
    const QWidget *over = dialog->parentWidget() ? dialog->parentWidget()->window() : nullptr;
    const QScreen *screen = over ? over->screen() : QGuiApplication::primaryScreen();
    const QSize room = screen ? screen->availableGeometry().size() - windowFrameRoom() : drawn;
    dialog->resize(drawn.boundedTo(room).expandedTo(dialog->minimumSizeHint()));
}

// A horizontal separator line from (x1, y) to (x2, y); x1 and x2 in either order.
inline QFrame *makeLine(QWidget *parent, const QString &objectName, int x1, int x2, int y)
{
    auto *line = new QFrame(parent);
    line->setObjectName(objectName);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    const int left = twipsToPixels(qMin(x1, x2));
    const int right = twipsToPixels(qMax(x1, x2));
    line->setGeometry(left, twipsToPixels(y) - 1, right - left, 2);
    return line;
}

// A read-only text box on the given palette colour, without a border unless
// asked for; it can still take the focus.
inline QLineEdit *makeLockedText(QWidget *parent, const QString &objectName, QPalette::ColorRole background,
                                 bool withFrame = false)
{
    auto *edit = new LockedLineEdit(parent);
    edit->setObjectName(objectName);
    edit->setFrame(withFrame);
    QPalette pal = edit->palette();
    pal.setColor(QPalette::Base, parent->palette().color(background));
    edit->setPalette(pal);
    return edit;
}

inline QLabel *makeLabel(QWidget *parent, const QString &objectName, const QString &text, int x, int y, int width,
                         int height)
{
    auto *label = new QLabel(text, parent);
    label->setObjectName(objectName);
    placeTwips(label, x, y, width, height);
    return label;
}

// The frame "Selektierung" with the option pair optCheck(0) "Selektieren" and
// optCheck(1) "Deselektieren"; neither is set at first. The options keep
// their designed places and spacing, moved down below the frame's title where
// the style draws the title above the frame's top line (the designed places
// would put the first option across that line).
inline QButtonGroup *makeSelectFrame(QDialog *dialog)
{
    auto *frame = new QGroupBox(QStringLiteral("Selektierung"), dialog);
    frame->setObjectName(QStringLiteral("frmSelect"));
    placeTwips(frame, 120, 960, 1932, 852);
    auto *group = new QButtonGroup(dialog);
    group->setObjectName(QStringLiteral("optCheck"));
    group->setExclusive(true);
    auto *select = new QRadioButton(QStringLiteral("Selektieren"), frame);
    select->setObjectName(QStringLiteral("optCheck_0"));
    placeTwips(select, 120, 240, 1452, 252);
    auto *deselect = new QRadioButton(QStringLiteral("Deselektieren"), frame);
    deselect->setObjectName(QStringLiteral("optCheck_1"));
    placeTwips(deselect, 120, 480, 1572, 252);
    const int below = frame->contentsRect().top() - select->y();
    if (below > 0) {
        for (QRadioButton *option : {select, deselect})
            option->move(option->x(), option->y() + below);
    }
    group->addButton(select, 0);
    group->addButton(deselect, 1);
    return group;
}
