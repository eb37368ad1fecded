// SPDX-License-Identifier: GPL-3.0-or-later
#include "run/ScriptedVerify.h"

#include "foundation/TextHelpers.h"
#include "repository/RepositoryTexts.h"
#include "repository/TargetProbe.h"
#include "run/RepositoryQueries.h"
#include "run/RevisionRun.h"
#include "run/RunTexts.h"
#include "run/ScriptedRun.h"

#include <QDateTime>

namespace {

QString stateToken(CheckState state)
{
    switch (state) {
    case CheckState::Sound: return RunTexts::verifyTokenSound();
    case CheckState::Deviations: return RunTexts::verifyTokenDeviations();
    case CheckState::InventoryDamaged: return RunTexts::verifyTokenDamaged();
    case CheckState::Incomplete: return RunTexts::verifyTokenIncomplete();
    case CheckState::NotPossible: break;
    }
    return RunTexts::verifyTokenNotPossible();
}

// A version --verify-all passes over: no inventory (made before there were
// any, or not whole yet), or its run or completion still going.
bool withoutInventory(const VersionFolder &version)
{
    return version.live() || (version.inventory == InventoryState::Missing && version.foreignInventory.isEmpty());
}

void say(const std::function<void(const QString &)> &to, const QString &line)
{
    if (to)
        to(line);
}

// Every finding, and why the check could not be made or finished.
void tellFindings(const ScriptedVerifyOptions &options, const QString &number, const VersionCheck &check)
{
    if (check.state == CheckState::NotPossible) {
        say(options.err, check.reason);
        return;
    }
    if (check.state == CheckState::Sound)
        return;
    say(options.err, RunTexts::verifyHeading().arg(number, checkStateWords(check.state, check.deviations(),
                                                                           check.count(CheckFindingKind::Unreadable))));
    for (const CheckFinding &finding : check.findings)
        say(options.err, QStringLiteral("  ") + checkFindingLine(finding));
    if (!check.reason.isEmpty())
        say(options.err, QStringLiteral("  ") + check.reason);
}

}  // namespace

QString verifySummaryLine(const QString &number, const VersionCheck &check)
{
    const bool compared = check.state != CheckState::NotPossible && check.state != CheckState::InventoryDamaged;
    return QStringList{number, stateToken(check.state), compared ? QString::number(check.deviations()) : QString(),
                       compared ? QString::number(check.itemsChecked) : QString(),
                       compared ? QString::number(check.bytesRead) : QString()}
        .join(QLatin1Char('\t'));
}

int verifyFromScript(FileSystem &fs, const StoredSettings &settings, const ScriptedVerifyOptions &options)
{
    const Result<std::vector<VersionFolder>> versions = projectVersions(fs, settings, options.projectFolder);
    if (!versions) {
        say(options.err, versions.error());
        return ExitRefused;
    }
    const bool all = options.number.isEmpty();
    std::vector<const VersionFolder *> chosen;
    for (const VersionFolder &version : *versions) {
        if (all || version.number == options.number.toInt())
            chosen.push_back(&version);
    }
    if (chosen.empty()) {
        say(options.err, all ? RunTexts::verifyNoVersions()
                             : RepositoryTexts::noSuchVersion().arg(RevisionRun::versionText(options.number.toInt())));
        return all ? ExitComplete : ExitRefused;
    }
    // What the target keeps decides how modes and times are held against
    // the inventory, as it decided what the run sealed.
    TargetProbe probe;
    const QString repository = chosen.front()->path.section(QLatin1Char('/'), 0, -2);
    CheckOptions base = checkOptionsFor(probe.factsFor(fs, repository));
    base.stop = options.stop;

    bool changed = false;
    bool unfinished = false;
    QStringList passedOver;
    QStringList notChecked;
    for (const VersionFolder *version : chosen) {
        const QString &number = version->numberText;
        if (options.stop && options.stop->load()) {
            notChecked << number;
            continue;
        }
        if (all && withoutInventory(*version)) {
            passedOver << number;
            say(options.out,
                QStringList{number, RunTexts::verifyTokenNoInventory(), QString(), QString(), QString()}.join(
                    QLatin1Char('\t')));
            continue;
        }
        CheckOptions checkOptions = base;
        if (options.progress) {
            const QString text = RunTexts::verifyVersion().arg(number);
            checkOptions.progress = [&, text](const CheckProgress &p) { options.progress(text, p); };
        }
        const VersionCheck check = checkVersion(fs, *version, checkOptions);
        if (check.stopped)
            notChecked << number;
        say(options.out, verifySummaryLine(number, check));
        tellFindings(options, number, check);
        changed = changed || check.state == CheckState::Deviations || check.state == CheckState::InventoryDamaged;
        unfinished = unfinished || check.state == CheckState::Incomplete || check.state == CheckState::NotPossible;
        const std::optional<CheckRecord> record =
            checkRecordOf(*version, check, options.user, options.host, QDateTime::currentSecsSinceEpoch());
        if (record) {
            if (const Result<void> written = writeCheckRecord(fs, *version, *record); !written)
                say(options.err, RunTexts::verifyRecordNotSaved().arg(number, written.error()));
        }
    }
    if (!passedOver.isEmpty())
        say(options.err,
            RunTexts::verifyWithoutInventory().arg(passedOver.size()).arg(passedOver.join(QStringLiteral(", "))));
    if (!notChecked.isEmpty()) {
        say(options.err, RunTexts::verifyNotChecked().arg(notChecked.join(QStringLiteral(", "))));
        unfinished = true;
    }
    if (changed)
        return ExitIncomplete;
    return unfinished ? ExitRefused : ExitComplete;
}
