#pragma once
// The about box: the program's version, which of the maker's other products are installed
// (read from the machine store when the box is made) and the maker's details.

#include <QDialog>

class QLabel;
class QPushButton;

class TFormAbout : public QDialog {
    Q_OBJECT
public:
    explicit TFormAbout(QWidget *owner = nullptr);

    // One installed-products line: the product's name and its version, or that it is
    // missing. keyPath and valueName name the version in the machine store.
    static QString productLine(const QString &product, const QString &keyPath, const QString &valueName);

    QLabel *JvAnimatedImage1;
    QLabel *Program_Name;
    QLabel *Program_Version;
    QLabel *Basic_Software;
    QLabel *Archive_Software;
    QLabel *OPC_Software;
    QPushButton *ButtonClose;

private Q_SLOTS:
    void ButtonCloseClick();
};
