#pragma once
// Small pieces the designer's dialogs share.

#include <QHBoxLayout>
#include <QPushButton>
#include <QString>

// The bottom row of a dialog: the confirming button (the default one) and "Отмена",
// right-aligned. The caller connects them.
struct TzovDialogButtons {
    QHBoxLayout *row;
    QPushButton *ok;
    QPushButton *cancel;
};

inline TzovDialogButtons makeDialogButtons(QWidget *aDialog, const QString &aOkCaption)
{
    TzovDialogButtons b{new QHBoxLayout, new QPushButton(aOkCaption, aDialog),
                        new QPushButton(QStringLiteral("Отмена"), aDialog)};
    b.ok->setDefault(true);
    b.row->addStretch(1);
    b.row->addWidget(b.ok);
    b.row->addWidget(b.cancel);
    return b;
}
