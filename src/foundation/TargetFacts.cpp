#include "foundation/TargetFacts.h"

#include "foundation/FoundationTexts.h"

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
        parts << FoundationTexts::factShare();
    if (!facts.probed) {
        parts << FoundationTexts::factNotProbed() << FoundationTexts::factNameMax().arg(facts.nameMax);
        return FoundationTexts::factsLinePrefix() + parts.join(QStringLiteral(" · "));
    }
    parts << (facts.ignoresCase ? FoundationTexts::factIgnoresCase() : FoundationTexts::factKeepsCase());
    parts << (facts.keepsTimes ? FoundationTexts::factTimesTo() + timeStepText(facts.timeStepNs)
                               : FoundationTexts::factNoTimes());
    // Without permission bits a version cannot be made read-only there.
    if (!facts.keepsModes)
        parts << FoundationTexts::factNoModes() << FoundationTexts::factNotSealed();
    parts << (facts.storesLinks ? FoundationTexts::factLinks() : FoundationTexts::factNoLinks());
    // Without links at all, "keine Verknüpfungen" says it for hard links too.
    if (facts.storesLinks && !facts.hardLinks)
        parts << FoundationTexts::factNoHardLinks();
    if (facts.clones)
        parts << FoundationTexts::factClones();
    parts << FoundationTexts::factNameMax().arg(facts.nameMax);
    if (facts.altersNames)
        parts << FoundationTexts::factAltersNames();
    else if (facts.refusesOddNames)
        parts << FoundationTexts::factRefusesOddNames();
    return FoundationTexts::factsLinePrefix() + parts.join(QStringLiteral(" · "));
}
