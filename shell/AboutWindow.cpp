/*
 * Builds the fixed-size about dialog: the program name and version beside an icon, a group with
 * the installed version of three products read from machine-wide settings, a developer group and a
 * close button. The constructor creates and lays out every widget, calling productLine once per
 * product row, and ButtonCloseClick ends the dialog.
 */
#include "AboutWindow.h"

#include "FrameExtents.h"

#include "platform/classlib/SettingsStore.h"

#include <QApplication>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

using classlib::SettingsStore;

TFormAbout::TFormAbout(QWidget *owner)
    : QDialog(owner, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                         Qt::WindowCloseButtonHint)
{
    // A dialog border: the caption and the close button, nothing to minimise or maximise.
    setObjectName(QStringLiteral("FormAbout"));
    setWindowTitle(QStringLiteral("О программе"));
    // The size is fixed, so everything laid out below has to fit within 321 by 370 pixels.
    setFixedSize(321, 370);
    // A dialog's frame: no minimise or maximise.
    askForFrameWithoutMinimise(this);

    auto *top = new QGroupBox(this);
    JvAnimatedImage1 = new QLabel(top);
    JvAnimatedImage1->setObjectName(QStringLiteral("JvAnimatedImage1"));
    JvAnimatedImage1->setPixmap(style()->standardIcon(QStyle::SP_ComputerIcon).pixmap(48, 48));
    Program_Name = new QLabel(QStringLiteral("Конструктор ВЕСКа"), top);
    Program_Name->setObjectName(QStringLiteral("Program_Name"));
    QFont bold = Program_Name->font();
    bold.setBold(true);
    Program_Name->setFont(bold);
    // The three numbers are chained through arg, so the label reads "Версия   1.11.122".
    Program_Version = new QLabel(QStringLiteral("Версия   %1.%2.%3").arg(1).arg(11).arg(122), top);
    Program_Version->setObjectName(QStringLiteral("Program_Version"));
    auto *topLayout = new QHBoxLayout(top);
    auto *names = new QVBoxLayout;
    names->addWidget(Program_Name);
    names->addWidget(Program_Version);
    topLayout->addWidget(JvAnimatedImage1);
    // Stretch 1 gives the name column all the width the icon leaves.
    topLayout->addLayout(names, 1);

    auto *installed = new QGroupBox(QStringLiteral("Установленные дистрибутивы"), this);
    // Each product row names its own settings key, and productLine turns that key into the row's
    // text.
    Basic_Software = new QLabel(productLine(QStringLiteral("Пакет ОРС-компонентов"),
                                            QStringLiteral("SOFTWARE\\ZOV\\Fennik3"), QStringLiteral("Version")),
                                installed);
    Basic_Software->setObjectName(QStringLiteral("Basic_Software"));
    Archive_Software = new QLabel(productLine(QStringLiteral("Архив \"Толвар\""),
                                              QStringLiteral("SOFTWARE\\ZOV\\Tolvar"), QStringLiteral("Version")),
                                  installed);
    Archive_Software->setObjectName(QStringLiteral("Archive_Software"));
    OPC_Software = new QLabel(productLine(QStringLiteral("ОРС-сервер"), QStringLiteral("SOFTWARE\\ZOV\\OpcServer"),
                                          QStringLiteral("Version")),
                              installed);
    OPC_Software->setObjectName(QStringLiteral("OPC_Software"));
    auto *installedLayout = new QVBoxLayout(installed);
    // Word wrap lets a long version line break inside the fixed width instead of being cut off.
    for (QLabel *label : {Basic_Software, Archive_Software, OPC_Software}) {
        label->setWordWrap(true);
        installedLayout->addWidget(label);
    }

    auto *maker = new QGroupBox(QStringLiteral("Разработчик"), this);
    auto *makerLayout = new QVBoxLayout(maker);
    auto *makerName = new QLabel(QStringLiteral("ZOV"), maker);
    makerName->setWordWrap(true);
    makerLayout->addWidget(makerName);

    ButtonClose = new QPushButton(QStringLiteral("Закрыть"), this);
    ButtonClose->setObjectName(QStringLiteral("ButtonClose"));
    // As the default button, Закрыть is also pressed by Enter.
    ButtonClose->setDefault(true);
    connect(ButtonClose, &QPushButton::clicked, this, &TFormAbout::ButtonCloseClick);

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(top);
    layout->addWidget(installed);
    // Stretch 1 lets the developer group take the spare height, which keeps the close button at
    // the bottom.
    layout->addWidget(maker, 1);
    layout->addWidget(ButtonClose, 0, Qt::AlignHCenter);
}

QString TFormAbout::productLine(const QString &product, const QString &keyPath, const QString &valueName)
{
    QString version;
    // A failed read and a blank or whitespace-only value both fall through to "не установлен". A
    // found value is trimmed, so " 3.2 " gives "product: версия 3.2".
    if (SettingsStore::machine().readString(keyPath, valueName, version) && !version.trimmed().isEmpty())
        return product + QStringLiteral(": версия ") + version.trimmed();
    return product + QStringLiteral(": не установлен");
}

void TFormAbout::ButtonCloseClick()
{
    // accept closes the dialog with the Accepted result and changes nothing else.
    accept();
}
