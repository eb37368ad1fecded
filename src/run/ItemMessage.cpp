// SPDX-License-Identifier: GPL-3.0-or-later
#include "run/ItemMessage.h"

#include "foundation/NativePath.h"
#include "run/RunTexts.h"

#include <QStringList>

#include <algorithm>

namespace {

QString itemLine(const CopyFailure &item)
{
    QString line = QStringLiteral("  ") + displayName(item.path);
    if (!item.reason.isEmpty())
        line += QStringLiteral(": ") + item.reason;
    return line;
}

}  // namespace

void ItemMessage::append(const QString &text)
{
    if (text.isEmpty())
        return;
    if (!m_parts.empty() && !m_parts.back().list)
        m_parts.back().text += text;
    else
        m_parts.push_back({text, {}, 0, false});
}

void ItemMessage::append(const ItemMessage &other)
{
    for (const Part &part : other.m_parts) {
        if (part.list)
            m_parts.push_back(part);
        else
            append(part.text);
    }
}

void ItemMessage::appendItems(std::vector<CopyFailure> items, qsizetype total)
{
    const qsizetype more = std::max<qsizetype>(0, total - qsizetype(items.size()));
    if (items.empty() && more == 0)
        return;
    m_parts.push_back({QString(), std::move(items), more, true});
}

bool ItemMessage::isEmpty() const
{
    return m_parts.empty();
}

void ItemMessage::trimStart()
{
    while (!m_parts.empty() && !m_parts.front().list) {
        QString &text = m_parts.front().text;
        qsizetype start = 0;
        while (start < text.size() && text[start] == QLatin1Char('\n'))
            ++start;
        text.remove(0, start);
        if (!text.isEmpty())
            return;
        m_parts.erase(m_parts.begin());
    }
}

void ItemMessage::writeLines(const std::function<void(const QString &line)> &line) const
{
    if (m_parts.empty())
        return;
    // The text joined so far that has no line break yet.
    QString open;
    bool started = false;
    const auto breakLine = [&] {
        line(open);
        open.clear();
    };
    for (const Part &part : m_parts) {
        if (part.list) {
            const auto itemOnItsLine = [&](const QString &text) {
                if (started)
                    breakLine();
                open = text;
                started = true;
            };
            for (const CopyFailure &item : part.items)
                itemOnItsLine(itemLine(item));
            if (part.more > 0)
                itemOnItsLine(RunTexts::moreItems().arg(part.more));
            continue;
        }
        qsizetype from = 0;
        for (qsizetype at = part.text.indexOf(QLatin1Char('\n')); at >= 0;
             at = part.text.indexOf(QLatin1Char('\n'), from)) {
            open += QStringView(part.text).mid(from, at - from);
            breakLine();
            from = at + 1;
        }
        open += QStringView(part.text).mid(from);
        started = true;
    }
    line(open);
}

QString ItemMessage::toString() const
{
    QStringList lines;
    writeLines([&](const QString &l) { lines << l; });
    return lines.join(QLatin1Char('\n'));
}
