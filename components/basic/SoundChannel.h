#pragma once
// The process's one sound channel: one wave sound at a time, from a file, a named sound
// resource of the program or a wave image in memory, once or looped, in the background or
// waited for. A new sound replaces the one that plays. The flags keep the values of the
// system sound call that the stored behaviour was defined with.

#include "orvel_export.h"
#include "platform/classlib/Services.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>
#include <QtGlobal>

#include <optional>

namespace orvel {

enum SoundFlag : quint32 {
    SndSync = 0x0,
    SndAsync = 0x1,
    SndMemory = 0x4,
    SndLoop = 0x8,
    SndFileName = 0x20000,
    SndResource = 0x40004,
};

// Resource name of the program's alarm sound (resource names compare without regard to case).
inline QString soundAlarmResourceName()
{
    return QStringLiteral("SOUND_ALARM_1");
}

// The Qt resource path of a sound resource ("WAVE" type) found by name without regard to
// case; empty when the program holds none of that name.
ORVEL_EXPORT QString soundResourcePath(const QString &name);

// A RIFF/WAVE image with PCM or float samples. Every size read from the header is checked
// against the bytes at hand, so a damaged or truncated image is refused, never over-read.
struct ORVEL_EXPORT WaveImage {
    int formatTag = 0; // 1 PCM, 3 IEEE float
    int channels = 0;
    int sampleRate = 0;
    int bitsPerSample = 0;
    QByteArray samples;

    static std::optional<WaveImage> parse(QByteArrayView bytes, QString *error = nullptr);
    qint64 durationMs() const;
};

class ORVEL_EXPORT SoundChannel {
public:
    virtual ~SoundChannel() = default;
    // Plays a sound, replacing the one that plays. The source comes from flags: SndResource
    // (name is a resource name), else SndFileName (name is a file path), else SndMemory
    // (image is the wave image). SndAsync returns once the sound started; without it the
    // call returns after the sound ended. SndLoop repeats until stopped (background only).
    // False when the sound cannot be found, read or played.
    virtual bool play(const QString &name, const QByteArray &image, quint32 flags) = 0;
    // Stops the sound that plays; flags name the caller's kind of source.
    virtual void stop(quint32 flags) = 0;
    // The default system beep.
    virtual void beep() = 0;
};

// The channel registered with the services object (services().set<SoundChannel>()); Qt
// Multimedia when none is.
ORVEL_EXPORT SoundChannel &soundChannel();

// Keeps every request; answers play() with playResult. For headless runs and tests.
class ORVEL_EXPORT RecordingSoundChannel final : public SoundChannel {
public:
    struct Call {
        enum class Kind { Play, Stop, Beep } kind;
        QString name;
        QByteArray image;
        quint32 flags = 0;
    };

    bool play(const QString &name, const QByteArray &image, quint32 flags) override
    {
        calls.append({Call::Kind::Play, name, image, flags});
        return playResult;
    }
    void stop(quint32 flags) override { calls.append({Call::Kind::Stop, {}, {}, flags}); }
    void beep() override { calls.append({Call::Kind::Beep, {}, {}, 0}); }

    QList<Call> calls;
    bool playResult = true;
};

} // namespace orvel
