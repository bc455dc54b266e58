#pragma once
// TAdditionalArchFrame: the frame at the bottom of every equipment window. "Квитировать"
// acknowledges every equipment command of the window's SVG panels at once (the value 4 to
// each "\Команда" item); "Архивы" opens the equipment events in the archive window.

#include "platform/classlib/Controls.h"

#include <QPointer>
#include <QStringList>

#include <memory>

class QToolButton;
class TzovOpcListVQTag;
class TzovOpcServer;

// What the frame uses of the OPC core and the shell; the program's goes through the
// binding application object's default alias.
class AckFramePort {
public:
    virtual ~AckFramePort() = default;
    // Offers the logon dialog when nobody is logged on; true when somebody is.
    virtual bool ensureUserLoggedOn() = 0;
    // The full OPC names bound to the elements of an SVG panel.
    virtual QStringList panelOpcNames(QObject *svgPanel) = 0;
    virtual TzovOpcServer *defaultAlias() = 0;
    virtual bool isConnected(TzovOpcServer *alias) = 0;
    // One batch read (each entry gets its value, quality and result); false when the batch
    // as a whole failed.
    virtual bool readList(TzovOpcServer *alias, TzovOpcListVQTag &list) = 0;
    virtual void writeList(TzovOpcServer *alias, TzovOpcListVQTag &list) = 0;
};

class TAdditionalArchFrame : public TFrame {
    Q_OBJECT
public:
    // owner: the window the frame belongs to. port: nullptr for the program's own.
    explicit TAdditionalArchFrame(QObject *owner = nullptr, std::unique_ptr<AckFramePort> port = nullptr);
    ~TAdditionalArchFrame() override;

    void SpeedButton1Click();
    void SpeedButton2Click();
    // The server-notify callback: reads the commands' items back when the alias is connected.
    void ServerNotify(TzovOpcServer *alias);

    TzovOpcListVQTag *commandList() const { return m_commands.get(); }

    QToolButton *SpeedButton1 = nullptr;
    QToolButton *SpeedButton2 = nullptr;

private:
    void buildCommandList();

    std::unique_ptr<AckFramePort> m_port;
    std::unique_ptr<TzovOpcListVQTag> m_commands;
};
