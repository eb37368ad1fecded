#include "foundation/TargetFacts.h"

#include <QStringList>

QString timeStepText(qint64 stepNs)
{
    struct Unit {
        qint64 ns;
        const char16_t *name;
    };
    static constexpr Unit kUnits[] = {{1000000000, u"s"}, {1000000, u"ms"}, {1000, u"µs"}, {1, u"ns"}};
    for (const Unit &unit : kUnits) {
        if (stepNs >= unit.ns && stepNs % unit.ns == 0)
            return QStringLiteral("%1 %2").arg(stepNs / unit.ns).arg(QString::fromUtf16(unit.name));
    }
    return QStringLiteral("%1 ns").arg(stepNs);
}

QString targetFactsLine(const TargetFacts &facts)
{
    QStringList parts;
    if (facts.share)
        parts << QStringLiteral("Netzlaufwerk");
    if (!facts.probed) {
        parts << QStringLiteral("nicht beschreibbar, Fähigkeiten unbekannt")
              << QStringLiteral("Namen bis %1 Zeichen").arg(facts.nameMax);
        return QStringLiteral("Ziel: ") + parts.join(QStringLiteral(" · "));
    }
    parts << (facts.ignoresCase ? QStringLiteral("ohne Groß-/Kleinschreibung")
                                : QStringLiteral("mit Groß-/Kleinschreibung"));
    parts << (facts.keepsTimes ? QStringLiteral("Zeiten auf ") + timeStepText(facts.timeStepNs)
                               : QStringLiteral("keine Zeiten"));
    if (!facts.keepsModes)
        parts << QStringLiteral("keine Zugriffsrechte");
    parts << (facts.storesLinks ? QStringLiteral("Verknüpfungen") : QStringLiteral("keine Verknüpfungen"));
    // Without links at all, "keine Verknüpfungen" says it for hard links too.
    if (facts.storesLinks && !facts.hardLinks)
        parts << QStringLiteral("keine harten Links");
    if (facts.clones)
        parts << QStringLiteral("Klone");
    parts << QStringLiteral("Namen bis %1 Zeichen").arg(facts.nameMax);
    if (facts.altersNames)
        parts << QStringLiteral("ändert Namen mit Sonderzeichen");
    else if (facts.refusesOddNames)
        parts << QStringLiteral("keine Sonderzeichen in Namen");
    return QStringLiteral("Ziel: ") + parts.join(QStringLiteral(" · "));
}
