/*
 * Plays a wave sound on the shared sound channel, building the channel flags from the source type,
 * loop and asynchronous settings. Play calls BeforePlaying, then plays from a name or the
 * in-memory image. AfterPlaying follows at once for a synchronous one-shot sound; for a looped or
 * background sound, Stop calls it. Setting Active or FileName plays or stops the sound as a side
 * effect.
 */
#include "components/basic/zovWavePlayer.h"

#include "components/basic/SoundChannel.h"

#include <QCoreApplication>
#include <QDir>
#include <QPointer>

namespace {

using namespace orvel;

// These tables are indexed by the enum value and by the bools, so kBySource must follow the order
// of TzovWaveLocation.
constexpr quint32 kBySource[] = {SndFileName, SndResource, SndMemory};
constexpr quint32 kByLoop[] = {0, SndLoop};
constexpr quint32 kByAsynchronous[] = {SndSync, SndAsync};

// A drive letter ("C:") or a root: the name says where it lives.
bool hasDrivePart(const QString &name)
{
    // A drive-letter name counts as located even where isRelativePath would call it relative.
    if (name.size() >= 2 && name.at(1) == QLatin1Char(':') && name.at(0).isLetter())
        return true;
    return !QDir::isRelativePath(name);
}

} // namespace

TzovWavePlayer::TzovWavePlayer(QObject *owner) : QObject(owner) {}

TzovWavePlayer::~TzovWavePlayer()
{
    // Set before Stop, so the destructor's stop skips AfterPlaying.
    m_destroying = true;
    Stop();
}

quint32 TzovWavePlayer::soundFlags() const
{
    return kBySource[m_sourceType] | kByLoop[m_loop ? 1 : 0] | kByAsynchronous[m_asynchronous ? 1 : 0];
}

QString TzovWavePlayer::completedFileName() const
{
    // Resources belong to the program, not to a folder: their names stay as given.
    if (m_sourceType == frResource || hasDrivePart(m_fileName))
        return m_fileName;
    QString relative = m_fileName;
    relative.replace(QLatin1Char('\\'), QLatin1Char('/'));
    const QString folder = m_designing ? QDir::currentPath() : QCoreApplication::applicationDirPath();
    return folder + QLatin1Char('/') + relative;
}

bool TzovWavePlayer::Play()
{
    if (m_sourceType == frRAM ? m_wavePointer.isEmpty() : m_fileName.isEmpty())
        return false;
    // BeforePlaying may delete the player; the QPointer detects this, and Play then returns false.
    QPointer<TzovWavePlayer> self(this);
    if (m_beforePlaying) {
        m_beforePlaying(this);
        if (!self)
            return false;
    }
    const quint32 flags = soundFlags();
    SoundChannel &channel = soundChannel();
    const bool ok =
        m_sourceType == frRAM ? channel.play({}, m_wavePointer, flags) : channel.play(completedFileName(), {}, flags);
    // A synchronous, non-looping sound has ended by now, played or not.
    if (self && m_afterPlaying && !m_loop && !m_asynchronous)
        m_afterPlaying(this);
    if (!ok)
        channel.beep();
    return ok;
}

void TzovWavePlayer::Stop()
{
    soundChannel().stop(kBySource[m_sourceType]);
    if (m_afterPlaying && (m_loop || m_asynchronous) && !m_destroying)
        m_afterPlaying(this);
}

void TzovWavePlayer::SetAsynchronous(bool value)
{
    m_asynchronous = value;
    // Leaving the background also ends looping.
    if (!value)
        m_loop = false;
}

void TzovWavePlayer::SetLoop(bool value)
{
    if (value != m_loop && m_asynchronous)
        m_loop = value;
}

void TzovWavePlayer::setSourceType(TzovWaveLocation value)
{
    if (value >= frFile && value <= frRAM)
        m_sourceType = value;
}

void TzovWavePlayer::setFileName(const QString &value)
{
    if (value == m_fileName)
        return;
    // The old sound stops first; an active player then plays the new name at once.
    Stop();
    m_fileName = value;
    if (m_active)
        Play();
}

void TzovWavePlayer::setActive(bool value)
{
    if (value == m_active)
        return;
    m_active = value;
    if (value)
        Play();
    else
        Stop();
}
