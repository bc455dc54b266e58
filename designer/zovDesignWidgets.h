#pragma once
// Small pieces the designer's dialogs share.

#include <QColor>
#include <QHBoxLayout>
#include <QLabel>
#include <QPalette>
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

// The pale band with a bold caption above each pane of the binding editor.
inline QWidget *designHeaderPanel(QWidget *aParent, const QString &aCaption, QLabel **aLabel = nullptr)
{
    auto header = new QWidget(aParent);
    header->setFixedHeight(35);
    header->setAutoFillBackground(true);
    QPalette pal = header->palette();
    pal.setColor(QPalette::Window, QColor(255, 255, 225));
    header->setPalette(pal);
    auto layout = new QHBoxLayout(header);
    layout->setContentsMargins(6, 0, 6, 0);
    auto label = new QLabel(aCaption, header);
    QFont bold = label->font();
    bold.setBold(true);
    label->setFont(bold);
    layout->addWidget(label);
    if (aLabel)
        *aLabel = label;
    return header;
}
