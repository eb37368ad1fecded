// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A German message that may name very many items (the files a run could not
// save, say): its texts and lists in order. The window's boxes get it as one
// text, each list cut to its first items and "… und N weitere"; the command
// line writes it line by line with every item, so that 100,000 failures are
// never one string.
#include <QString>

#include <functional>
#include <vector>

struct CopyFailure {
    QString path;    // relative to the project folder ("" for the version folder itself)
    QString reason;  // German, may be empty when the cause is unknown
};

class ItemMessage {
public:
    ItemMessage() = default;
    ItemMessage(const QString &text) { append(text); }  // a message without lists

    // Text as it stands, line breaks included, after what is there.
    void append(const QString &text);
    void append(const ItemMessage &other);
    // Each item on a line of its own, "  path: reason", after a line break.
    // When total is larger than the items given, a last line "  … und N
    // weitere" counts the rest.
    void appendItems(std::vector<CopyFailure> items, qsizetype total);
    void appendItems(std::vector<CopyFailure> items) { appendItems(std::move(items), 0); }

    bool isEmpty() const;
    // The line breaks at its start taken away (a message that begins with what would follow a text).
    void trimStart();
    // Every line, in order, without its line break.
    void writeLines(const std::function<void(const QString &line)> &line) const;
    QString toString() const;
    bool contains(const QString &text) const { return toString().contains(text); }

private:
    struct Part {
        QString text;
        std::vector<CopyFailure> items;
        qsizetype more = 0;  // items not given
        bool list = false;
    };
    std::vector<Part> m_parts;
};
