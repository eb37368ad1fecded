// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/SettingsControls.h"

#include <QAbstractButton>
#include <QLineEdit>

namespace {

QWidget *controlOf(const QWidget *page, const SettingEntry &entry)
{
    // Null means the row has no control. The casts in show and read turn null into null, so such
    // rows are skipped there.
    if (entry.control[0] == '\0')
        return nullptr;
    return page->findChild<QWidget *>(QString::fromLatin1(entry.control));
}

}  // namespace

namespace SettingsControls {

QList<QWidget *> controls(const QWidget *page)
{
    QList<QWidget *> found;
    for (const SettingEntry &entry : kSettingsTable) {
        if (QWidget *control = controlOf(page, entry))
            found << control;
    }
    return found;
}

void show(const QWidget *page, const StoredSettings &values)
{
    for (const SettingEntry &entry : kSettingsTable) {
        QWidget *control = controlOf(page, entry);
        // The type tells which member pointer of the row applies, path or flag.
        switch (entry.type) {
        case SettingType::Path:
            if (auto *edit = qobject_cast<QLineEdit *>(control))
                edit->setText(values.*entry.path);
            break;
        case SettingType::Flag:
            if (auto *box = qobject_cast<QAbstractButton *>(control))
                box->setChecked(values.*entry.flag);
            break;
        }
    }
}

void read(const QWidget *page, StoredSettings &values)
{
    for (const SettingEntry &entry : kSettingsTable) {
        QWidget *control = controlOf(page, entry);
        switch (entry.type) {
        case SettingType::Path:
            // With the widget absent or of another kind, the stored value stays untouched.
            if (const auto *edit = qobject_cast<const QLineEdit *>(control))
                values.*entry.path = edit->text();
            break;
        case SettingType::Flag:
            if (const auto *box = qobject_cast<const QAbstractButton *>(control))
                values.*entry.flag = box->isChecked();
            break;
        }
    }
}

}  // namespace SettingsControls
