#pragma once
// A non-visual component that plays one wave sound on the process's sound channel: from a
// file, a sound resource or a wave image in memory, once or looped, in the background or
// waited for.

#include "orvel_export.h"
#include <QByteArray>
#include <QObject>
#include <QString>

#include <functional>

class ORVEL_EXPORT TzovWavePlayer : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool Asynchronous READ Asynchronous WRITE SetAsynchronous)
    Q_PROPERTY(bool Loop READ Loop WRITE SetLoop)
    Q_PROPERTY(QString FileName READ FileName WRITE setFileName)
    Q_PROPERTY(TzovWaveLocation SourceType READ SourceType WRITE setSourceType)
    Q_PROPERTY(bool Active READ Active WRITE setActive)

public:
    enum TzovWaveLocation { frFile = 0, frResource = 1, frRAM = 2 };
    Q_ENUM(TzovWaveLocation)

    using TNotifyEvent = std::function<void(TzovWavePlayer *)>;

    explicit TzovWavePlayer(QObject *owner = nullptr);
    // Stops the sound without calling AfterPlaying.
    ~TzovWavePlayer() override;

    // Plays the sound; false when there is nothing to play or the channel could not play it
    // (then the default beep sounds).
    Q_INVOKABLE bool Play();
    // Stops any sound of this player's kind of source.
    Q_INVOKABLE void Stop();

    bool Asynchronous() const { return m_asynchronous; }
    void SetAsynchronous(bool value);
    bool Loop() const { return m_loop; }
    // Looping is only possible in the background; otherwise the value is ignored.
    void SetLoop(bool value);
    QString FileName() const { return m_fileName; }
    void setFileName(const QString &value);
    TzovWaveLocation SourceType() const { return m_sourceType; }
    // A value outside the enumeration is ignored.
    void setSourceType(TzovWaveLocation value);
    bool Active() const { return m_active; }
    void setActive(bool value);

    // The wave image played for frRAM; empty means none. The image is shared, not copied,
    // and carries its own size, so a sound in the background never outlives its bytes.
    QByteArray WavePointer() const { return m_wavePointer; }
    void setWavePointer(const QByteArray &image) { m_wavePointer = image; }

    void setBeforePlaying(TNotifyEvent handler) { m_beforePlaying = std::move(handler); }
    void setAfterPlaying(TNotifyEvent handler) { m_afterPlaying = std::move(handler); }

    // While designed, relative names are taken from the current folder, not the program's.
    bool designing() const { return m_designing; }
    void setDesigning(bool value) { m_designing = value; }

    // The channel flags for the current properties.
    quint32 soundFlags() const;
    // FileName as played: a relative name completed with the program's folder (or the
    // current folder while designed); a resource name is taken as it is.
    QString completedFileName() const;

private:
    bool m_asynchronous = true;
    bool m_loop = false;
    QString m_fileName;
    QByteArray m_wavePointer;
    TzovWaveLocation m_sourceType = frFile;
    TNotifyEvent m_beforePlaying;
    TNotifyEvent m_afterPlaying;
    bool m_active = false;
    bool m_designing = false;
    bool m_destroying = false;
};

using TzovWaveLocation = TzovWavePlayer::TzovWaveLocation;
