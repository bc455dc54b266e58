#include "FeederWindows.h"

#include "TableData.h"
#include "TzovTableView.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

TzovTableView *layOutFeederWindow(QWidget *window, std::initializer_list<QPushButton *> buttons)
{
    auto *layout = new QVBoxLayout(window);
    auto *top = new QHBoxLayout;
    top->addStretch(1);
    for (QPushButton *button : buttons)
        top->addWidget(button);
    layout->addLayout(top);
    auto *table = new TzovTableView(window);
    table->setDateTimeSplitChars(QStringLiteral("/"));
    table->setDateTimeFormat(QStringLiteral("dd.MM.yy  hh:mm:ss"));
    table->setStretchLastSection(false);
    table->setShowStatusBar(false);
    layout->addWidget(table, 1);
    return table;
}

void finishFeederTable(TzovTableView *table, DVclDataSource *source)
{
    // The designed widths hold: new rows do not resize the columns to their contents.
    table->setAutoResizeColumnsToContents(false);
    table->sortByColumn(0, 0);
    table->setBaseRowColor(12632256);
    table->setAlternateRowColor(11579568);
    table->setPalleteColor(2, 12, table->getPalleteColor(0, 12));
    source->columnsChanged();
}
