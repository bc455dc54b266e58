/*
 * Plays one wave sound at a time through Qt Multimedia. play() gathers the image bytes from a
 * resource, a file or memory, WaveImage::parse checks them and cuts out the samples, and a
 * SampleSource feeds those samples to a QAudioSink on the default output. The channel holds the
 * current sink and source, and stopNow() is where both are released; every play() calls it first.
 * Sink state changes and the synchronous wait end in stopNow() only while the sink they watch is
 * still the current one, so a late signal from an old sink never stops a newer sound.
 * soundChannel() prefers a channel registered with the services object over the built-in Qt one.
 */
#include "components/basic/SoundChannel.h"

#include "platform/classlib/AtomicFile.h"
#include "platform/classlib/Exception.h"

#include <QApplication>
#include <QAudioDevice>
#include <QAudioFormat>
#include <QAudioSink>
#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QIODevice>
#include <QMediaDevices>
#include <QPointer>
#include <QTimer>
#include <QtEndian>

#include <cstring>
#include <memory>

namespace orvel {

namespace {

// Upper bound (256 MiB) on a sound file read from disk, handed to readRegularFile.
constexpr qint64 kMaxSoundFileSize = 256 * 1024 * 1024;

// The le16 and le32 helpers read unsigned little-endian values at p; parse checks that the bytes
// lie within the image before calling them.
quint16 le16(const char *p)
{
    return qFromLittleEndian<quint16>(p);
}
quint32 le32(const char *p)
{
    return qFromLittleEndian<quint32>(p);
}

// Stores text in *error only when a pointer was given and returns false, so parse can write
// fail(...), std::nullopt as a single return expression.
bool fail(QString *error, const char *text)
{
    if (error)
        *error = QString::fromLatin1(text);
    return false;
}

// Serves the samples once, or endlessly for a looped sound.
class SampleSource final : public QIODevice {
public:
    SampleSource(QByteArray samples, bool loop) : m_samples(std::move(samples)), m_loop(loop) {}
    bool isSequential() const override { return true; }
    qint64 bytesAvailable() const override
    {
        // A looped source reports int max so a reader never sees an end; otherwise it reports the
        // bytes left after m_pos.
        return m_loop ? std::numeric_limits<int>::max() : m_samples.size() - m_pos;
    }

protected:
    qint64 readData(char *data, qint64 maxSize) override
    {
        qint64 done = 0;
        // Copies in pieces until maxSize is filled, wrapping m_pos to 0 at the end when looping;
        // empty samples return 0 at once, so a loop cannot spin. Example: 10 sample bytes, m_pos
        // 8, maxSize 5, looped: it copies 2, wraps, copies 3 and returns 5.
        while (done < maxSize && !m_samples.isEmpty()) {
            if (m_pos >= m_samples.size()) {
                if (!m_loop)
                    break;
                m_pos = 0;
            }
            const qint64 n = std::min(maxSize - done, qint64(m_samples.size()) - m_pos);
            std::memcpy(data + done, m_samples.constData() + m_pos, size_t(n));
            m_pos += n;
            done += n;
        }
        return done;
    }
    // The device is read-only: writes are refused with -1.
    qint64 writeData(const char *, qint64) override { return -1; }

private:
    QByteArray m_samples;
    qint64 m_pos = 0;
    bool m_loop;
};

class QtSoundChannel final : public SoundChannel {
public:
    ~QtSoundChannel() override
    {
        // After the application is gone the audio back-end is too: leave the sink alone.
        if (QCoreApplication::instance())
            stopNow();
    }

    bool play(const QString &name, const QByteArray &image, quint32 flags) override
    {
        // The sound that plays is released before the new one is looked up, so a failed play()
        // still leaves the channel silent.
        stopNow();
        QByteArray bytes;
        // SndResource includes the SndMemory bit (0x40004 holds 0x4), so it is tested as a whole
        // and before SndMemory.
        if ((flags & SndResource) == SndResource) {
            const QString path = soundResourcePath(name);
            if (path.isEmpty() || !readFile(path, bytes))
                return false;
        } else if (flags & SndFileName) {
            if (!readFile(name, bytes))
                return false;
        } else if (flags & SndMemory) {
            bytes = image;
        } else {
            return false;
        }
        const std::optional<WaveImage> wave = WaveImage::parse(bytes);
        if (!wave)
            return false;

        QAudioFormat format;
        format.setSampleRate(wave->sampleRate);
        format.setChannelCount(wave->channels);
        // Format tag 3 is float, which parse only accepts at 32 bits; anything else has passed
        // parse as 8, 16 or 32-bit PCM, mapped to UInt8, Int16 or Int32.
        if (wave->formatTag == 3)
            format.setSampleFormat(QAudioFormat::Float);
        else if (wave->bitsPerSample == 8)
            format.setSampleFormat(QAudioFormat::UInt8);
        else if (wave->bitsPerSample == 16)
            format.setSampleFormat(QAudioFormat::Int16);
        else
            format.setSampleFormat(QAudioFormat::Int32);

        const QAudioDevice device = QMediaDevices::defaultAudioOutput();
        // No default output, or a format the device cannot take, makes play() fail; nothing is
        // converted.
        if (device.isNull() || !device.isFormatSupported(format))
            return false;

        // Looping applies only in the background; a synchronous looped request plays once, so the
        // wait can end.
        const bool loop = (flags & SndLoop) && (flags & SndAsync);
        m_source = new SampleSource(wave->samples, loop);
        m_source->open(QIODevice::ReadOnly);
        m_sink = new QAudioSink(device, format);
        // The QPointer lets the lambdas tell whether this sink is still alive and still the
        // current one.
        QPointer<QAudioSink> sink = m_sink;
        // The connection's context is the sink, so the connection goes when the sink is deleted.
        // The stop is queued on a zero timer, not done inside the sink's own signal.
        QObject::connect(m_sink, &QAudioSink::stateChanged, m_sink, [this, sink](QAudio::State s) {
            // A sound that ran out (or a device error) releases the channel.
            if (sink == m_sink && s == QAudio::IdleState)
                QTimer::singleShot(0, m_sink, [this, sink] {
                    if (sink == m_sink)
                        stopNow();
                });
        });
        m_sink->start(m_source);
        // A start that fails at once releases both objects and reports false.
        if (m_sink->error() != QAudio::NoError || m_sink->state() == QAudio::StoppedState) {
            stopNow();
            return false;
        }
        if (!(flags & SndAsync))
            waitForEnd(sink, wave->durationMs());
        return true;
    }

    void stop(quint32) override { stopNow(); }
    void beep() override { QApplication::beep(); }

private:
    static bool readFile(const QString &path, QByteArray &bytes)
    {
        return classlib::readRegularFile(path, &bytes, nullptr, kMaxSoundFileSize);
    }

    // The caller waits as the system call does for a synchronous sound; user input stays
    // queued so that nothing re-enters the caller meanwhile.
    void waitForEnd(const QPointer<QAudioSink> &sink, qint64 durationMs)
    {
        // The loop quits on any state other than Active, on the sink's destruction, or on a timer
        // of the duration plus 2 s, capped at 10 minutes. Example: a 3000 ms sound gets a 5000 ms
        // limit.
        QEventLoop loop;
        QObject::connect(sink, &QAudioSink::stateChanged, &loop, [&loop](QAudio::State s) {
            if (s != QAudio::ActiveState)
                loop.quit();
        });
        QObject::connect(sink, &QObject::destroyed, &loop, &QEventLoop::quit);
        // A device that never reports the end must not hang the program.
        QTimer::singleShot(int(std::min<qint64>(durationMs + 2000, 600'000)), &loop, &QEventLoop::quit);
        loop.exec(QEventLoop::ExcludeUserInputEvents);
        // During the wait the sink may have been replaced or released already; only the current
        // one is stopped.
        if (sink == m_sink)
            stopNow();
    }

    void stopNow()
    {
        // m_sink is cleared before stop(), so a stateChanged that stop() emits sees sink != m_sink
        // and queues no second stop. Both objects are deleted later because this can run from a
        // slot whose context is the sink.
        if (m_sink) {
            QAudioSink *sink = m_sink;
            m_sink = nullptr;
            sink->stop();
            sink->deleteLater();
        }
        if (m_source) {
            m_source->close();
            m_source->deleteLater();
            m_source = nullptr;
        }
    }

    QAudioSink *m_sink = nullptr;
    QIODevice *m_source = nullptr;
};

} // namespace

std::optional<WaveImage> WaveImage::parse(QByteArrayView bytes, QString *error)
{
    const char *p = bytes.data();
    const qint64 size = bytes.size();
    // The header needs 12 bytes: "RIFF", a size, then "WAVE".
    if (size < 12 || std::memcmp(p, "RIFF", 4) != 0 || std::memcmp(p + 8, "WAVE", 4) != 0)
        return fail(error, "not a RIFF/WAVE image"), std::nullopt;
    // The RIFF size may claim more than there is; only the bytes at hand are read.
    const qint64 end = std::min<qint64>(size, 8 + qint64(le32(p + 4)));

    WaveImage wave;
    bool haveFormat = false;
    bool haveData = false;
    qint64 pos = 12;
    // Chunks are walked from offset 12 while a full 8-byte header fits before end. A fmt chunk
    // must fit whole, and the walk stops at the first data chunk.
    while (pos + 8 <= end) {
        const char *chunk = p + pos;
        const qint64 chunkSize = le32(chunk + 4);
        const qint64 body = pos + 8;
        if (std::memcmp(chunk, "fmt ", 4) == 0) {
            if (chunkSize < 16 || body + chunkSize > end)
                return fail(error, "truncated format chunk"), std::nullopt;
            const char *f = p + body;
            wave.formatTag = le16(f);
            wave.channels = le16(f + 2);
            wave.sampleRate = int(le32(f + 4));
            wave.bitsPerSample = le16(f + 14);
            // The sub-format's first two bytes, at offset 24, replace the tag.
            if (wave.formatTag == 0xFFFE) { // extensible: the sub-format names the coding
                if (chunkSize < 26)
                    return fail(error, "truncated format chunk"), std::nullopt;
                wave.formatTag = le16(f + 24);
            }
            haveFormat = true;
        } else if (std::memcmp(chunk, "data", 4) == 0) {
            // The data chunk is accepted only once a fmt chunk has been read.
            if (!haveFormat)
                return fail(error, "data before format"), std::nullopt;
            // Writers that stream often leave the data size too large: take what is there.
            const qint64 n = std::min(chunkSize, end - body);
            wave.samples = bytes.sliced(body, n).toByteArray();
            haveData = true;
            break;
        }
        // Chunk bodies are padded to an even length. Example: a 7-byte chunk at 12 moves pos to 12
        // + 8 + 7 + 1 = 28.
        pos = body + chunkSize + (chunkSize & 1);
    }
    if (!haveFormat || !haveData)
        return fail(error, "missing format or data chunk"), std::nullopt;
    const bool pcm =
        wave.formatTag == 1 && (wave.bitsPerSample == 8 || wave.bitsPerSample == 16 || wave.bitsPerSample == 32);
    const bool flt = wave.formatTag == 3 && wave.bitsPerSample == 32;
    if (!pcm && !flt)
        return fail(error, "unsupported sample coding"), std::nullopt;
    if (wave.channels < 1 || wave.channels > 8 || wave.sampleRate < 1 || wave.sampleRate > 768000)
        return fail(error, "unsupported channel count or rate"), std::nullopt;
    const int frame = wave.channels * wave.bitsPerSample / 8;
    // Trailing bytes that do not fill a frame are dropped. Example: 2 channels at 16 bits make a
    // 4-byte frame, so 1003 bytes become 1000.
    wave.samples.truncate(wave.samples.size() - wave.samples.size() % frame);
    return wave;
}

qint64 WaveImage::durationMs() const
{
    const qint64 frame = qint64(channels) * bitsPerSample / 8;
    if (frame <= 0 || sampleRate <= 0)
        return 0;
    // Whole frames times 1000, divided by the rate. Example: 88200 bytes, 4-byte frames at 44100
    // Hz give 22050 * 1000 / 44100 = 500 ms.
    return samples.size() / frame * 1000 / sampleRate;
}

QString soundResourcePath(const QString &name)
{
    if (name.isEmpty())
        return {};
    // Lists the files under ":/WAVE" and returns the first one whose name matches without regard
    // to case.
    const QDir dir(QStringLiteral(":/WAVE"));
    const QStringList entries = dir.entryList(QDir::Files);
    for (const QString &entry : entries) {
        if (entry.compare(name, Qt::CaseInsensitive) == 0)
            return dir.filePath(entry);
    }
    return {};
}

SoundChannel &soundChannel()
{
    // A registered channel wins; otherwise a QtSoundChannel is built on first use and lives until
    // exit.
    if (SoundChannel *registered = classlib::services().get<SoundChannel>())
        return *registered;
    static QtSoundChannel real;
    return real;
}

} // namespace orvel
