// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The inventory's format as its writer and its reader share it (not part of
// Inventory.h): the keys of the header, the escaping of a field, numbers
// and modes as text, and the fields of a line.
#include "repository/Inventory.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <array>
#include <cstring>
#include <optional>

namespace inventory {

inline constexpr char kTitleKey[] = "Ablagor-Inhaltsverzeichnis";
inline constexpr char kLoginKey[] = "Anmeldename";
inline constexpr char kUserKey[] = "Benutzer";
inline constexpr char kHostKey[] = "Rechner";
inline constexpr char kCommentKey[] = "Kommentar";
inline constexpr char kPartialKey[] = "Teilbackup";
inline constexpr char kUnderscoreKey[] = "Ohne-Unterstrich-Ordner";
inline constexpr char kLeftOutKey[] = "Ausgelassen";
inline constexpr char kStartKey[] = "Beginn";
inline constexpr char kEndKey[] = "Ende";
inline constexpr char kProgramKey[] = "Programm";
inline constexpr char kFolderModeKey[] = "Ordnermodus";
inline constexpr char kSealedKey[] = "Schreibgeschuetzt";
inline constexpr char kCompletedKey[] = "Vervollstaendigt";
inline constexpr char kChecksumKey[] = "Pruefsumme";
inline constexpr char kItemsLine[] = "Eintraege";
inline constexpr char kYes[] = "ja";
inline constexpr char kNo[] = "nein";

inline constexpr uint kMaxMode = 07777;

// A field as the writer puts it: its UTF-8, with "\\", TAB, line breaks,
// the other control bytes and bytes that are no UTF-8 escaped.
void escapeInto(const QString &text, QByteArray &out);
// The text of an escaped field; nullopt when the field is not one the writer
// could have written (a raw control byte, bytes that are not UTF-8, an
// unknown escape).
std::optional<QString> unescape(QByteArrayView field);

std::optional<qint64> parseNumber(QByteArrayView text, bool mayBeNegative);
std::optional<uint> parseMode(QByteArrayView text);
bool isChecksum(QByteArrayView text);
// A path below the version: no empty, "." or ".." part, not absolute.
bool isRelativePath(const QString &path);
QByteArray number(qint64 value);
QByteArray modeText(uint mode);

// Splits a line into at most max fields at the TABs; a field beyond max
// makes the line wrong (nullopt).
template <size_t max> std::optional<std::array<QByteArrayView, max>> splitFields(QByteArrayView line, size_t *count)
{
    std::array<QByteArrayView, max> fields;
    size_t n = 0;
    const char *start = line.data();
    const char *const end = start + line.size();
    for (;;) {
        const void *tab = std::memchr(start, '\t', size_t(end - start));
        const char *stop = tab ? static_cast<const char *>(tab) : end;
        if (n == max)
            return std::nullopt;
        fields[n++] = QByteArrayView(start, stop - start);
        if (!tab)
            break;
        start = stop + 1;
    }
    *count = n;
    return fields;
}

// An item line; nullopt when it is not one the writer could have written.
std::optional<InventoryItem> parseItemLine(QByteArrayView line);

}  // namespace inventory
