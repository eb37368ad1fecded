// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/DisplayStart.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QtGlobal>

#include <cstdio>
#include <cstdlib>

const char *const kNoDisplayMessage = "Keine grafische Anzeige gefunden (DISPLAY/WAYLAND_DISPLAY). Ohne Fenster: "
                                      "ablagor --make-version …";

namespace {

struct HeldMessage {
    QtMsgType type;
    QByteArray category;
    QString text;
};

QtMessageHandler gPrevious = nullptr;
QList<HeldMessage> *gHeld = nullptr;

void duringStart(QtMsgType type, const QMessageLogContext &context, const QString &text)
{
    if (type == QtFatalMsg) {
        std::fputs(kNoDisplayMessage, stderr);
        std::fputc('\n', stderr);
        // Flushed by hand because _Exit runs no cleanup.
        std::fflush(stderr);
        std::_Exit(2);
    }
    gHeld->append({type, QByteArray(context.category), text});
}

}  // namespace

void beginDisplayStart()
{
    gHeld = new QList<HeldMessage>;
    gPrevious = qInstallMessageHandler(duringStart);
}

void endDisplayStart()
{
    // Restored first, so the replayed messages reach the previous handler and not the list being
    // walked.
    qInstallMessageHandler(gPrevious);
    for (const HeldMessage &m : *gHeld) {
        const QMessageLogContext context(nullptr, 0, nullptr, m.category.isEmpty() ? nullptr : m.category.constData());
        qt_message_output(m.type, context, m.text);
    }
    delete gHeld;
    gHeld = nullptr;
}
