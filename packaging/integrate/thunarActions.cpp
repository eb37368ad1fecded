// SPDX-License-Identifier: GPL-3.0-or-later
#include "thunarActions.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

namespace thunar {

namespace {

// Stands in for a missing or blank uca.xml. The line end before </actions> lets mergeAction() put
// our action on its own line without adding another.
const QByteArray kEmptyActions =
    QByteArrayLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<actions>\n</actions>\n");

QString readError(const QXmlStreamReader &reader)
{
    return QStringLiteral("Kein gültiges XML (Zeile %1, Spalte %2): %3")
        .arg(reader.lineNumber())
        .arg(reader.columnNumber())
        .arg(reader.errorString());
}

// Copies the token the reader stands on. Namespace processing is off, so
// names and xmlns attributes are copied as written.
void copyToken(const QXmlStreamReader &reader, QXmlStreamWriter &writer)
{
    switch (reader.tokenType()) {
    case QXmlStreamReader::StartElement:
        writer.writeStartElement(reader.qualifiedName().toString());
        for (const QXmlStreamAttribute &a : reader.attributes())
            writer.writeAttribute(a.qualifiedName().toString(), a.value().toString());
        break;
    case QXmlStreamReader::EndElement: writer.writeEndElement(); break;
    case QXmlStreamReader::Characters:
        // CDATA sections stay CDATA. Other text comes out of the reader unescaped and
        // writeCharacters() escapes it again, so an &amp; in a command is still &amp; afterwards.
        if (reader.isCDATA())
            writer.writeCDATA(reader.text().toString());
        else
            writer.writeCharacters(reader.text().toString());
        break;
    case QXmlStreamReader::Comment: writer.writeComment(reader.text().toString()); break;
    case QXmlStreamReader::ProcessingInstruction:
        writer.writeProcessingInstruction(reader.processingInstructionTarget().toString(),
                                          reader.processingInstructionData().toString());
        break;
    case QXmlStreamReader::DTD: writer.writeDTD(reader.text().toString()); break;
    case QXmlStreamReader::EntityReference: writer.writeEntityReference(reader.name().toString()); break;
    // An invalid token has nothing to copy and ends the caller's loop through atEnd(); the
    // document's start and end belong to copyDocumentToken().
    default: break;
    }
}

// The XML declaration (its version, and standalone="yes" only: the writer
// cannot leave out a "no" it is given), and the document's end.
void copyDocumentToken(const QXmlStreamReader &reader, QXmlStreamWriter &writer)
{
    if (reader.tokenType() == QXmlStreamReader::EndDocument) {
        writer.writeEndDocument();
        return;
    }
    // The reader reports StartDocument even for a file without an XML declaration. The version is
    // then empty, and the output gets a declaration with 1.0.
    const QString version =
        reader.documentVersion().isEmpty() ? QStringLiteral("1.0") : reader.documentVersion().toString();
    if (reader.isStandaloneDocument())
        writer.writeStartDocument(version, true);
    else
        writer.writeStartDocument(version);
    // Without auto-formatting the writer puts no line end after the declaration, so the root would
    // follow on the same line.
    writer.writeCharacters(QStringLiteral("\n"));
}

// Writes our <action> element as it stands in the packaged file.
void copyOwnAction(const Action &ours, QXmlStreamWriter &writer)
{
    QXmlStreamReader reader(ours.xml);
    reader.setNamespaceProcessing(false);
    // Counts the open elements: <actions> is 1, <action> 2, its fields 3. Copying starts at the
    // tag that brings the depth to 2, so the packaged file's declaration, root tag and indentation
    // stay behind.
    int depth = 0;
    bool inAction = false;
    while (!reader.atEnd()) {
        reader.readNext();
        if (reader.isStartElement() && ++depth == 2)
            inAction = true;
        if (inAction)
            copyToken(reader, writer);
        // Tested after copyToken(), so the closing tag of the action is still written before the
        // return.
        if (reader.isEndElement() && depth-- == 2)
            return;
    }
}

Result<QByteArray> readFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return failure(QStringLiteral("Die Datei %1 kann nicht gelesen werden: %2").arg(path, file.errorString()));
    return file.readAll();
}

// The two lists differ where an action has no <unique-id>: ids a, none, c give two entries in ids
// but three in actionIds, the middle one empty. removeAction() needs the second list, because
// there the index is the action's place in the file.
struct Parsed {
    QStringList ids;
    QStringList actionIds;  // one per <action>, in order; empty for one without <unique-id>
    int actionCount = 0;
};

// Walks the whole document once and takes ids only from a <unique-id> directly inside an <action>
// directly below the root. A wrong root fails at once. Malformed XML makes atEnd() true, so the
// loop ends and the error is reported after it.
Result<Parsed> parse(const QByteArray &xml)
{
    QXmlStreamReader reader(xml);
    reader.setNamespaceProcessing(false);
    Parsed parsed;
    int depth = 0;
    bool inAction = false;
    while (!reader.atEnd()) {
        reader.readNext();
        if (reader.isStartElement()) {
            ++depth;
            const QStringView name = reader.qualifiedName();
            if (depth == 1 && name != u"actions")
                return failure(QStringLiteral("Das Wurzelelement ist <%1>, nicht <actions>.").arg(name));
            if (depth == 2 && name == u"action") {
                inAction = true;
                ++parsed.actionCount;
                parsed.actionIds.append(QString());
            } else if (depth == 3 && inAction && name == u"unique-id") {
                // <action> makes the depth 2 and <unique-id> 3. The call returns standing on
                // </unique-id>, so the loop never sees that end tag; with the depth set back to 2
                // by hand, </action> then clears inAction as it should. An element nested in
                // <unique-id> becomes a reader error.
                parsed.ids.append(reader.readElementText().trimmed());
                parsed.actionIds.last() = parsed.ids.last();
                --depth;  // readElementText() consumed the end tag
            }
        } else if (reader.isEndElement()) {
            if (depth-- == 2)
                inAction = false;
        }
    }
    if (reader.hasError())
        return failure(readError(reader));
    return parsed;
}

// Where a user's file is written: a symlink's target, so a link into a
// dotfiles folder stays a link.
QString writeTarget(const QString &userFile)
{
    const QFileInfo info(userFile);
    if (!info.isSymLink())
        return userFile;
    // canonicalFilePath() follows a chain of links to its end but is empty when the file is
    // missing. A dangling link therefore gives its direct target, and save() creates the file
    // there.
    return info.exists() ? info.canonicalFilePath() : info.symLinkTarget();
}

Result<void> save(const QString &target, const QByteArray &bytes)
{
    const QString folder = QFileInfo(target).absolutePath();
    if (!QDir().mkpath(folder))
        return failure(QStringLiteral("Der Ordner %1 kann nicht angelegt werden.").arg(folder));
    // QSaveFile collects the bytes in a temporary file and puts it in place only with commit(). A
    // failed open or a short write stops the condition before that, so the old file stays as it
    // was.
    QSaveFile file(target);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
        return failure(
            QStringLiteral("Die Datei %1 kann nicht geschrieben werden: %2").arg(target, file.errorString()));
    return {};
}

}  // namespace

Result<Action> readOwnAction(const QByteArray &packagedFile)
{
    const Result<Parsed> parsed = parse(packagedFile);
    if (!parsed)
        return failure(parsed.error());
    // The ids are counted beside the actions because a single <action> could hold two of them. An
    // empty id is refused, since mergeAction() finds our action by it.
    if (parsed->actionCount != 1 || parsed->ids.size() != 1 || parsed->ids.first().isEmpty())
        return failure(QStringLiteral("Die Ablagor-Aktion braucht genau ein <action> mit einer <unique-id>."));
    return Action{parsed->ids.first(), packagedFile};
}

Result<QStringList> actionIds(const QByteArray &ucaXml)
{
    // Empty input is an error to the XML reader, but here it means that there are no actions yet.
    if (ucaXml.trimmed().isEmpty())
        return QStringList();
    const Result<Parsed> parsed = parse(ucaXml);
    if (!parsed)
        return failure(parsed.error());
    return parsed->ids;
}

Result<QByteArray> mergeAction(const QByteArray &ucaXml, const Action &ours)
{
    const Result<QStringList> ids = actionIds(ucaXml);
    if (!ids)
        return failure(ids.error());
    // The same bytes, not a rewritten copy: mergeIntoFile() compares them to see that the action
    // was there.
    if (ids->contains(ours.uniqueId))
        return ucaXml;

    const QByteArray input = ucaXml.trimmed().isEmpty() ? kEmptyActions : ucaXml;
    QByteArray output;
    QXmlStreamWriter writer(&output);
    QXmlStreamReader reader(input);
    reader.setNamespaceProcessing(false);
    int depth = 0;
    bool atLineStart = true;
    while (!reader.atEnd()) {
        reader.readNext();
        switch (reader.tokenType()) {
        case QXmlStreamReader::StartDocument:
        case QXmlStreamReader::EndDocument: copyDocumentToken(reader, writer); continue;
        case QXmlStreamReader::StartElement: ++depth; break;
        case QXmlStreamReader::EndElement:
            // Only the root's end tag closes from depth 1. After "<actions>\n" atLineStart is true
            // and ours follows directly; with "<actions></actions>" the last token was a tag, so a
            // line end is written first.
            if (depth-- == 1) {
                // The root closes: ours goes last, on lines of its own.
                if (!atLineStart)
                    writer.writeCharacters(QStringLiteral("\n"));
                copyOwnAction(ours, writer);
                writer.writeCharacters(QStringLiteral("\n"));
            }
            break;
        default: break;
        }
        copyToken(reader, writer);
        atLineStart = reader.isCharacters() && reader.text().endsWith(u'\n');
    }
    if (reader.hasError())  // already checked above; kept so a failed read is never written
        return failure(readError(reader));
    return output;
}

Result<MergeReport> mergeIntoFile(const QString &userFile, const QStringList &systemConfigDirs, const Action &ours)
{
    const QString target = writeTarget(userFile);
    MergeReport report{Outcome::Added, target, QString()};
    QByteArray input;
    // Even an empty file counts as the user's own: the system's defaults are searched only when
    // there is no file at all.
    const bool userHasFile = QFileInfo::exists(target);
    if (userHasFile) {
        Result<QByteArray> read = readFile(target);
        if (!read)
            return failure(read.error());
        input = std::move(read).value();
    } else {
        report.outcome = Outcome::Created;
        for (const QString &dir : systemConfigDirs) {
            const QString candidate = dir + QStringLiteral("/Thunar/uca.xml");
            if (!QFileInfo(candidate).isFile())
                continue;
            Result<QByteArray> read = readFile(candidate);
            if (!read)
                return failure(read.error());
            input = std::move(read).value();
            report.startedFrom = candidate;
            break;
        }
    }

    const Result<QByteArray> merged = mergeAction(input, ours);
    if (!merged)
        return failure(QStringLiteral("%1: %2").arg(userHasFile ? target : report.startedFrom, merged.error()));
    if (!input.isEmpty() && merged.value() == input) {
        // Already there, in the user's file or in the system's that Thunar reads instead.
        report.outcome = Outcome::AlreadyThere;
        return report;
    }

    const Result<void> saved = save(target, merged.value());
    if (!saved)
        return failure(saved.error());
    return report;
}

// Needs two passes, because an action's id is not yet known at its start tag, where copying has to
// be decided. parse() lists the ids by position and the second pass counts the actions by the same
// rule: if the ids are a, ours, c, the second <action> gets index 1 and is left out with its
// content. Several actions with this id all go.
Result<QByteArray> removeAction(const QByteArray &ucaXml, const QString &uniqueId)
{
    if (ucaXml.trimmed().isEmpty())
        return ucaXml;
    const Result<Parsed> parsed = parse(ucaXml);
    if (!parsed)
        return failure(parsed.error());
    if (!parsed->actionIds.contains(uniqueId))
        return ucaXml;

    QByteArray output;
    QXmlStreamWriter writer(&output);
    QXmlStreamReader reader(ucaXml);
    reader.setNamespaceProcessing(false);
    int depth = 0;
    int action = -1;
    bool skipping = false;
    bool afterSkipped = false;  // the line end after a removed action goes with it
    while (!reader.atEnd()) {
        reader.readNext();
        switch (reader.tokenType()) {
        case QXmlStreamReader::StartDocument:
        case QXmlStreamReader::EndDocument: copyDocumentToken(reader, writer); continue;
        case QXmlStreamReader::StartElement:
            if (++depth == 2 && reader.qualifiedName() == u"action")
                skipping = parsed->actionIds.value(++action) == uniqueId;
            break;
        case QXmlStreamReader::EndElement:
            // depth-- stands first so that it runs for every end tag, skipped or not. The continue
            // keeps the removed action's own end tag out of the output.
            if (depth-- == 2 && skipping) {
                skipping = false;
                afterSkipped = true;
                continue;
            }
            break;
        default: break;
        }
        if (skipping)
            continue;
        if (afterSkipped && reader.isWhitespace()) {
            afterSkipped = false;
            // Drops the text up to and including its first line end: "\n\t" leaves the tab that
            // indents the next action, "\n" leaves nothing. The line end before the removed action
            // was already copied, so its neighbours do not end up with a blank line between them.
            const QString rest = reader.text().toString().section(QLatin1Char('\n'), 1);
            if (!rest.isEmpty())
                writer.writeCharacters(rest);
            continue;
        }
        afterSkipped = false;
        copyToken(reader, writer);
    }
    if (reader.hasError())
        return failure(readError(reader));
    return output;
}

Result<MergeReport> removeFromFile(const QString &userFile, const QString &uniqueId)
{
    const QString target = writeTarget(userFile);
    MergeReport report{Outcome::NotThere, target, QString()};
    if (!QFileInfo::exists(target))
        return report;
    const Result<QByteArray> input = readFile(target);
    if (!input)
        return failure(input.error());
    const Result<QByteArray> output = removeAction(input.value(), uniqueId);
    if (!output)
        return failure(QStringLiteral("%1: %2").arg(target, output.error()));
    if (output.value() == input.value())
        return report;
    const Result<void> saved = save(target, output.value());
    if (!saved)
        return failure(saved.error());
    report.outcome = Outcome::Removed;
    return report;
}

}  // namespace thunar
