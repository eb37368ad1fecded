// SPDX-License-Identifier: GPL-3.0-or-later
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
    // Largest unit first, and the first that divides the step evenly wins, so nothing is rounded:
    // 2000000000 gives "2 s", but 1500000 is no whole number of ms and gives "1500 µs".
    for (const Unit &unit : kUnits) {
        if (stepNs >= unit.ns && stepNs % unit.ns == 0)
            return QStringLiteral("%1 %2").arg(stepNs / unit.ns).arg(QString::fromUtf16(unit.name));
    }
    // Reached only for a step of zero or less, as 1 ns divides every positive one.
    return QStringLiteral("%1 ns").arg(stepNs);
}

MountKind mountKindOf(const QByteArray &mountType)
{
    MountKind kind;
    // A FUSE client's type is "fuse." and its program's name ("fuse.glusterfs").
    const QByteArray type = mountType.startsWith("fuse.") ? mountType.mid(5) : mountType;
    if (type == "glusterfs")
        kind.distributed = QStringLiteral("GlusterFS");
    else if (type == "ceph" || type == "ceph-fuse")
        kind.distributed = QStringLiteral("CephFS");
    else if (type == "nfs" || type == "nfs4")
        kind.network = QStringLiteral("NFS");
    else if (type == "cifs" || type == "smb3" || type == "smbfs" || type == "smbnetfs" || type.startsWith("gvfs"))
        kind.share = true;
    return kind;
}

QString targetFactsLine(const TargetFacts &facts)
{
    QStringList parts;
    if (!facts.distributed.isEmpty())
        parts << FoundationTexts::factDistributed().arg(facts.distributed);
    else if (!facts.network.isEmpty())
        parts << FoundationTexts::factNetwork().arg(facts.network);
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
