// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// --verify NNN and --verify-all: versions checked against their inventories
// without a window, each check's result kept beside its version.
#include "foundation/FileSystem.h"
#include "foundation/Settings.h"
#include "repository/VersionCheck.h"

#include <QString>

#include <atomic>
#include <functional>

struct ScriptedVerifyOptions {
    QString projectFolder;  // absolute
    QString number;         // the version's number as given ("7", "007"); empty: every version
    QString user;           // who checks, for the record
    QString host;
    // Set (from anywhere, a signal handler too) to stop the check; must
    // outlive the call. nullptr: no stop.
    const std::atomic<bool> *stop = nullptr;
    // How far the check of a version is ("Version 003"), on the calling thread.
    std::function<void(const QString &versionText, const CheckProgress &)> progress;
    // stdout: one line per version, tab-separated: number, how it stood
    // ("in Ordnung", "Abweichungen", "Inhaltsverzeichnis beschädigt", "nicht
    // vollständig geprüft", "nicht prüfbar", and for a version --verify-all
    // passes over "kein Inhaltsverzeichnis"), the number of deviations, the
    // items compared, the bytes read (the last three empty where nothing was compared).
    std::function<void(const QString &line)> out;
    // stderr: every finding and every reason, a line each, as they come.
    std::function<void(const QString &line)> err;
};

// 0: every version checked is as its inventory says; 1: some version
// differs from its inventory, or its inventory is damaged; 2: a check could
// not be made or finished (no inventory for --verify, one that cannot be
// read, files that could not be read, a stop) without a change found, or
// the question was refused (no such version, a repository that cannot be
// read). --verify-all names the versions without an inventory, which fail
// nothing by themselves.
int verifyFromScript(FileSystem &fs, const StoredSettings &settings, const ScriptedVerifyOptions &options);

// The stdout line of one version's check.
QString verifySummaryLine(const QString &number, const VersionCheck &check);
